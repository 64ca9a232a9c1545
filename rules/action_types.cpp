/*
 * Describes each action type in one static table and derives from it default records, one-line
 * summaries and the variables a type writes. default_record ties these together: it fills the
 * common and type keys first, then computes edit:touchvars and the information text from those
 * filled parameters, so both reflect the defaults.
 */
#include "rules/action_types.h"

#include "runtime/text.h"

namespace dovrel::rules {

const std::vector<ActionType>& action_types() {
    // Built once on first call; the fourth field is sets_variables, true only for sql, exec, http
    // and expr, and the third field of a key marks msg, query and body as multi-line.
    static const std::vector<ActionType> types{
        {"store", "Store message", {{"filename", ""}, {"logformat", ""}}, false},
        {"rcpt", "Send message", {{"msg", "", true}, {"send_to", ""}, {"send_via", ""}, {"flash", ""}}, false},
        {"sql", "Execute SQL query", {{"query", "", true}, {"result_fmt", ""}, {"store_result", ""}}, true},
        {"exec", "Run program", {{"cmdline", ""}, {"store_result", ""}}, true},
        {"sendmail",
         "Send mail (SMTP)",
         {{"smtphost", ""},
          {"smtpport", ""},
          {"username", ""},
          {"password", ""},
          {"from", ""},
          {"subj", ""},
          {"to", ""},
          {"bcc", ""},
          {"body", "", true}},
         false},
        {"http",
         "HTTP query",
         {{"method", ""},         {"url", ""},          {"paramname0", ""},  {"paramvalue0", ""},
          {"paramname1", ""},     {"paramvalue1", ""},  {"paramname2", ""},  {"paramvalue2", ""},
          {"paramname3", ""},     {"paramvalue3", ""},  {"paramname4", ""},  {"paramvalue4", ""},
          {"paramname5", ""},     {"paramvalue5", ""},  {"paramname6", ""},  {"paramvalue6", ""},
          {"paramname7", ""},     {"paramvalue7", ""},  {"paramname8", ""},  {"paramvalue8", ""},
          {"paramname9", ""},     {"paramvalue9", ""},  {"save", ""}},
         true},
        {"sop", "Tweak variable", {{"varname", ""}, {"twtype", ""}, {"pattern", ""}, {"replacement", ""}}, false},
        {"delay", "Sleep (Delay)", {{"delay", "10"}}, false},
        {"mark", "Mark (for GoTo)", {{"mark", "MyLabel"}}, false},
        {"goto", "Go To Mark", {{"mark", "MyLabel"}}, false},
        {"expr", "Assign (Expr to Var)", {{"varname", ""}, {"expr", ""}}, true},
    };
    return types;
}

const ActionType* find_action_type(std::string_view code) {
    // The returned pointer points into the static table, so it stays valid for the rest of the
    // program.
    for (const auto& type : action_types()) {
        if (type.code == code) return &type;
    }
    return nullptr;
}

const std::vector<std::string_view>& common_keys() {
    static const std::vector<std::string_view> keys{"description", "condvar",  "matchop",  "matchval",
                                                    "ignorecase",  "condexpr", "nofurther", "touchvars"};
    return keys;
}

const std::vector<std::string_view>& match_operators() {
    // The comparison operators carry their surrounding spaces as part of the string.
    static const std::vector<std::string_view> ops{"is exactly",     "is like",      "contains", "matches regexp",
                                                   "is contained",   " > ",          " < ",      " >= ",
                                                   " <= "};
    return ops;
}

std::string edit_key(std::string_view name) { return "edit:" + std::string(name); }

Result<ActionRecord> default_record(std::string_view code) {
    const ActionType* type = find_action_type(code);
    if (!type) return make_error("unknown action type \"" + std::string(code) + "\"");
    ActionRecord record;
    record.type = std::string(code);
    // Common keys come first, then the type's own keys. For "delay" that is seven common keys
    // (touchvars skipped) and then edit:delay "10", giving the information text "Sleep 10
    // seconds".
    for (auto key : common_keys()) {
        if (key == "touchvars" && !type->sets_variables) continue;
        record.params.emplace_back(edit_key(key), "");
    }
    for (const auto& key : type->keys) record.params.emplace_back(edit_key(key.name), std::string(key.default_value));
    // This runs after the type's keys are in place, because touched_variables reads them.
    if (type->sets_variables) record.set("edit:touchvars", touched_variables(record));
    record.information = information_text(record);
    return record;
}

namespace {

// A multi-line field is stored as a list of lines and is joined with spaces for a one-line
// summary, e.g. "{Hello there} bye" gives "Hello there bye"; a value that is no list is returned
// raw.
std::string joined_lines(const ActionRecord& record, std::string_view key) {
    auto lines = tcl::split_list(record.param(key));
    if (!lines) return record.param(key);
    std::string text;
    for (size_t i = 0; i < lines->size(); ++i) {
        if (i > 0) text.push_back(' ');
        text += (*lines)[i];
    }
    return text;
}

} // namespace

std::string action_summary(const ActionRecord& r) {
    const std::string& t = r.type;
    if (t == "store") return "Append to " + r.param("edit:filename");
    if (t == "rcpt") return joined_lines(r, "edit:msg");
    if (t == "sql") return joined_lines(r, "edit:query");
    if (t == "exec") return r.param("edit:cmdline");
    if (t == "sendmail") return "mailto " + r.param("edit:to");
    if (t == "http") return r.param("edit:method") + " " + r.param("edit:url");
    if (t == "sop") {
        std::string twtype = r.param("edit:twtype");
        // Any twtype containing "case" takes the short form with no pattern or replacement.
        if (twtype.find("case") != std::string::npos) return twtype + " " + r.param("edit:varname");
        return twtype + " \"" + r.param("edit:pattern") + "\" with \"" + r.param("edit:replacement") + "\" in " +
               r.param("edit:varname");
    }
    if (t == "delay") return "Sleep " + r.param("edit:delay") + " seconds";
    if (t == "mark") return "Label: " + r.param("edit:mark");
    if (t == "goto") return "Go To " + r.param("edit:mark");
    if (t == "expr") return r.param("edit:varname") + " := " + r.param("edit:expr");
    // An unknown type has an empty summary.
    return {};
}

std::string information_text(const ActionRecord& record) {
    std::string description = record.param("edit:description");
    // A description of only whitespace counts as blank, so the summary is used instead.
    if (!tcl_trim(description).empty()) return description;
    return action_summary(record);
}

std::string touched_variables(const ActionRecord& r) {
    if (r.type == "sql") {
        // store_result of sql may name several variables as a list; a value that does not parse as
        // a list is taken as one name.
        auto names = tcl::split_list(r.param("edit:store_result"));
        return names ? tcl::merge_list(*names) : tcl::merge_list({r.param("edit:store_result")});
    }
    // Wrapping the name as a one-element list keeps a name with spaces as a single element.
    if (r.type == "exec") return tcl::merge_list({r.param("edit:store_result")});
    if (r.type == "http") return tcl::merge_list({r.param("edit:save")});
    if (r.type == "expr") return tcl::merge_list({r.param("edit:varname")});
    return {};
}

} // namespace dovrel::rules
