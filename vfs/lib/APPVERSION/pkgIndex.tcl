package ifneeded APPVERSION 1.87 [list source [file join $dir appversion.tcl]]
