# Initialisation of every interpreter from the archive mounted at the kit path. The runtime sets
# tcl_library inside the archive before this runs; Tcl's standard initialisation then calls tclInit,
# which keeps every library and package search inside the executable.
proc tclInit {} {
    rename tclInit {}
    global tcl_library tcl_libPath auto_path
    set root [file dirname [file dirname $tcl_library]]
    set tcl_libPath [list $tcl_library [file join $root lib]]
    unset -nocomplain ::tclDefaultLibrary
    if {[file isfile [file join $root config.tcl]]} {
        catch {uplevel #0 [list source [file join $root config.tcl]]}
    }
    uplevel #0 [list source [file join $tcl_library init.tcl]]
    set auto_path $tcl_libPath
    foreach path [::tcl::tm::path list] {
        ::tcl::tm::path remove $path
    }
    ::tcl::tm::roots [list [file join $root lib]]
}
