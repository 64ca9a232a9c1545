#include "editor/help_request.h"

#include "platform/ipc_client.h"
#include "runtime/tcl_values.h"

#include <QCoreApplication>
#include <QProcess>
#include <QWidget>

#include <iostream>
#include <utility>

namespace dovrel::editor {

namespace {

constexpr const char* kHelpServerName = "BrannickHelp.dovrel";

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
        if (w->isWindow()) break;
    }
    return focused ? help_topic_of_window(focused->window()->objectName().toStdString()) : "contents";
}

void show_help(const std::string& topic) {
    if (platform::ipc_server_exists(kHelpServerName)) {
        bool sent = true;
        for (const auto& command : {tcl::merge_list({"goto", topic}), std::string("show"), std::string("update")}) {
            sent = sent && platform::ipc_post(kHelpServerName, command).ok();
        }
        if (sent) return;
    }
    // A viewer that cannot be started says so itself; the editor carries on either way.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("-MODE=HELP"), QString::fromStdString(topic)})) {
        std::cerr << "Cannot start the help viewer for topic " << topic << '\n';
    }
}

} // namespace dovrel::editor
