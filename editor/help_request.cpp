/*
 * Picks a help topic for a focused widget. It walks from the widget up to its window, looking for
 * a "helpSection" property, then looks the window's object name up in a fixed table, and otherwise
 * falls back to "contents".
 */
#include "editor/help_request.h"

#include <QWidget>

#include <utility>

namespace dovrel::editor {

namespace {

// Several windows may share a topic: "aew_goto" and "aew_mark" both lead to "actiongoto".
const std::pair<const char*, const char*> kWindowTopics[] = {
    {"aew_sql", "actionsql"},       {"aew_exec", "actionexec"},   {"aew_rcpt", "actionrcpt"},
    {"aew_sop", "actiontweak"},     {"aew_store", "actionstore"}, {"aew_sendmail", "actionmail"},
    {"aew_expr", "actionexpr"},     {"aew_goto", "actiongoto"},   {"aew_mark", "actiongoto"},
    {"aew_delay", "actionsleep"},   {"aew_http", "actionhttp"},   {"trun", "testing"},
};

} // namespace

std::string help_topic_of_window(const std::string& object_name) {
    for (const auto& [window, topic] : kWindowTopics) {
        if (object_name == window) return topic;
    }
    return "contents";
}

std::string help_topic_for(const QWidget* focused) {
    for (const QWidget* w = focused; w; w = w->parentWidget()) {
        const QString section = w->property("helpSection").toString();
        if (!section.isEmpty()) return section.toStdString();
        // The walk stops at the window, so a dialog never takes the section of the window it sits
        // over.
        if (w->isWindow()) break;
    }
    return focused ? help_topic_of_window(focused->window()->objectName().toStdString()) : "contents";
}

} // namespace dovrel::editor
