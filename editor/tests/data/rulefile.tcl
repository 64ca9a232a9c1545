# An independent writer and reader of rule files, built on tcllib's blowfish and base64.
#   tclsh8.6 rulefile.tcl write <magic> <eol> <file> <input>
#       input holds a Tcl list: the connection string, then the records (each a list)
#   tclsh8.6 rulefile.tcl read <file> <output>
#       output gets a Tcl list: the magic line, the connection string, then the records
package require blowfish
package require base64

set key "rub q"

proc be {text} {
    set data [encoding convertto utf-8 $text]
    if {$data eq ""} { set data " " }
    set pad [expr {(8 - [string length $data] % 8) % 8}]
    append data [string repeat " " $pad]
    set k [blowfish::Init ecb $::key [string repeat \0 8]]
    set cipher [blowfish::Encrypt $k $data]
    blowfish::Final $k
    return [base64::encode -maxlen 0 $cipher]
}

proc bd {text} {
    set k [blowfish::Init ecb $::key [string repeat \0 8]]
    set plain [blowfish::Decrypt $k [base64::decode $text]]
    blowfish::Final $k
    return [string trimright [encoding convertfrom utf-8 $plain]]
}

proc slurp {path} {
    set f [open $path rb]
    set data [read $f]
    close $f
    return [encoding convertfrom utf-8 $data]
}

switch -- [lindex $argv 0] {
    write {
        lassign $argv - magic eol path input
        set items [slurp $input]
        set eol [string map {CRLF \r\n LF \n CR \r} $eol]
        set lines [list [lindex $items 0]]
        foreach record [lrange $items 1 end] { lappend lines [list {*}$record] }
        set out $magic$eol
        foreach line $lines {
            if {$magic eq "DVRv1.01"} { set line [be $line] }
            append out $line$eol
        }
        set f [open $path wb]
        puts -nonewline $f [encoding convertto utf-8 $out]
        close $f
    }
    read {
        lassign $argv - path output
        set lines [split [string map {\r\n \n} [slurp $path]] \n]
        if {[lindex $lines end] eq ""} { set lines [lrange $lines 0 end-1] }
        set result [list [lindex $lines 0]]
        foreach line [lrange $lines 1 end] { lappend result [bd $line] }
        set f [open $output wb]
        puts -nonewline $f [encoding convertto utf-8 $result]
        close $f
    }
}
