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
    # Tcl's module code (tm.tcl) is loaded at its first use, a package search or a call into
    # ::tcl::tm, and only then given the executable's own module root: most interpreters never
    # search for a package, and loading it costs each of them a few hundred kilobytes.
    namespace eval ::tcl::tm {}
    foreach command $::tcl::kitModuleCommands {
        proc ::tcl::tm::$command args "::tcl::kitModuleSetup [list [file join $root lib]]
            tailcall ::tcl::tm::$command {*}\$args"
    }
}

# The module commands of tm.tcl that may be the first one used.
set ::tcl::kitModuleCommands {path add remove list roots Defaults UnknownHandler}

# Replaces the stand-ins above by tm.tcl's commands; its default module paths give way to the one
# root inside the executable and to the modules folder of the script library copied into it (where
# the Tcl packages of the distribution keep msgcat, which `clock` loads, and the other modules).
proc ::tcl::kitModuleSetup {root} {
    foreach command $::tcl::kitModuleCommands {
        rename ::tcl::tm::$command {}
    }
    rename ::tcl::kitModuleSetup {}
    uplevel #0 [list source [file join $::tcl_library tm.tcl]]
    foreach path [::tcl::tm::path list] {
        ::tcl::tm::path remove $path
    }
    ::tcl::tm::roots [list $root]
    ::tcl::tm::path add [file join $::tcl_library tcl8]
}
