# A sample plugin. It counts the messages of each sender, answers the keyword COUNT with the
# sender's count, and logs the totals once no message has come for a minute.
#
# Install it as <plugin folder>/count.app (owned by root or the service's user, mode 644) and enable
# it for a port with the value Plugin.z0apps = "count 1"; see "Plugins" in README.md.

variable counts [dict create]
variable summary ""

proc incoming_sms {record} {
    variable counts
    variable summary
    set peer [dict get $record peer]
    dict incr counts $peer
    if {[string toupper [string trim [dict get $record text]]] eq "COUNT"} {
        push_sms $peer "You sent [dict get $counts $peer] messages since the service last loaded its rules."
    }
    after cancel $summary
    set summary [after 60000 [namespace code log_summary]]
}

proc log_summary {} {
    variable counts
    set total [tcl::mathop::+ 0 {*}[dict values $counts]]
    LOG PLUGINS "count: $total messages from [dict size $counts] senders"
}
