#pragma once
// The help topics that the desktop windows open by name (F1 and the Help menu): one list that the
// editor, the action pages and the settings pages use, and that the topics' checker holds against
// the help directory.

#include <array>
#include <string_view>

namespace dovrel::help::topics {

inline constexpr std::string_view contents = "contents";  // start page; anywhere without a topic of its own

// Settings pages (their whole page names the topic).
inline constexpr std::string_view smtp_page = "smtpgate";
inline constexpr std::string_view pop3_page = "popgate";
inline constexpr std::string_view http_gateway_page = "clickatell";
inline constexpr std::string_view ftp_log_page = "clickatell";
inline constexpr std::string_view log_filter_page = "logsuppression";
inline constexpr std::string_view locking_page = "locking";

// The fake incoming message dialog.
inline constexpr std::string_view test_dialog = "testing";

struct ActionTopic {
    std::string_view type;   // action type code of the rule file
    std::string_view topic;
};

inline constexpr std::array<ActionTopic, 11> action_topics{{
    {"sql", "actionsql"},
    {"exec", "actionexec"},
    {"rcpt", "actionrcpt"},
    {"sop", "actiontweak"},
    {"store", "actionstore"},
    {"sendmail", "actionmail"},
    {"expr", "actionexpr"},
    {"goto", "actiongoto"},
    {"mark", "actiongoto"},
    {"delay", "actionsleep"},
    {"http", "actionhttp"},
}};

// The help topic of an action dialog; the contents for a type without one.
constexpr std::string_view for_action_type(std::string_view type) {
    for (const ActionTopic& entry : action_topics) {
        if (entry.type == type) return entry.topic;
    }
    return contents;
}

// Every topic a window may open, for the checker.
inline constexpr std::array<std::string_view, 8> window_topics{
    contents, smtp_page, pop3_page, http_gateway_page, ftp_log_page, log_filter_page, locking_page, test_dialog};

} // namespace dovrel::help::topics
