/*
 * Opens a help topic in a viewer process. When the viewer's IPC server exists, it is sent a goto
 * list with the topic, then show and update posts; any failed step returns its error and the steps
 * after it are not sent. Otherwise the executable is started detached with -MODE=HELP and the
 * topic as its arguments.
 */
#include "help/client/help_client.h"

#include "platform/ipc_client.h"
#include "runtime/tcl_values.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace dovrel::help {

namespace {
constexpr std::string_view kServerName = "BrannickHelp.dovrel";
}

Status show_topic_in_running_viewer(std::string_view topic, std::chrono::milliseconds timeout) {
    // The topic goes in as one list element through merge_list, so spaces or braces in it keep it
    // whole.
    auto shown = platform::ipc_send(kServerName, tcl::merge_list({"goto", std::string(topic)}), timeout);
    if (!shown) return make_error(shown.error());
    // Raised only once the topic is there: a topic that cannot be shown leaves the window as it was.
    if (auto raised = platform::ipc_post(kServerName, "show"); !raised) return raised;
    return platform::ipc_post(kServerName, "update");
}

Status open_help_topic(std::string_view topic, const std::string& executable) {
    // The default time-out of 5000 ms applies when a viewer is already running.
    if (platform::ipc_server_exists(kServerName)) return show_topic_in_running_viewer(topic);
    const QStringList arguments{QStringLiteral("-MODE=HELP"), QString::fromUtf8(topic.data(), qsizetype(topic.size()))};
    if (!QProcess::startDetached(QString::fromStdString(executable), arguments)) {
        return make_error("cannot start the help viewer " + executable);
    }
    return ok_status();
}

} // namespace dovrel::help
