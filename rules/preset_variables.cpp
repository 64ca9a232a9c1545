/*
 * Builds a run's starting variables from an incoming record: its sender, text, timestamp and SMSC,
 * the start stamp, and the text split into words, logging the message first.
 */
#include "rules/preset_variables.h"

#include "runtime/tcl_values.h"

namespace dovrel::rules {

RuleVariables nexecm_sms_properties(const IncomingRecord& record, const std::string& now_stamp, const LogFn& log) {
    RuleVariables vars;
    const std::string text = record.get("text");
    const std::string peer = record.get("peer");
    vars.set("Sender", peer);
    vars.set("Message", text);
    vars.set("Timestamp", record.get("timestamp"));
    vars.set("SenderSMSC", record.get("smsc"));
    if (log) {
        log("STATUS", "From " + peer + ": " + text);
        log("SMS-IN", "From " + peer + ": " + text);
    }
    vars.set("Now", now_stamp);
    // All ten word slots exist even for short texts; "stop alarm now" fills word#0 to word#2 and
    // leaves word#3 to word#9 empty.
    for (int i = 0; i < 10; ++i) vars.set("word#" + std::to_string(i), "");
    vars.set("word#1-end", "");
    // A text that is no well-formed list has no words.
    if (auto words = tcl::split_list(text)) {
        for (size_t i = 0; i < words->size(); ++i) vars.set("word#" + std::to_string(i), (*words)[i]);
    }
    // Cut at the first blank of the raw text, not the list: "stop alarm now" gives "alarm now".
    if (size_t blank = text.find(' '); blank != std::string::npos) vars.set("word#1-end", text.substr(blank + 1));
    return vars;
}

} // namespace dovrel::rules
