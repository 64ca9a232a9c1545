/*
 * Binds the viewer's IPC commands to one HelpWindow. Each handler receives the request's words
 * with the command name first, and answers through the reply with either an empty result or an
 * error text.
 */
#include "help/viewer/help_ipc_server.h"

#include "help/content/help_url.h"
#include "help/viewer/help_window.h"
#include "runtime/tcl_values.h"

#include <QCoreApplication>

namespace dovrel::help {

bool is_requestable_url(const QString& url) {
    // "file:contents" and "contents" both pass. Any other url passes only if is_topic_name accepts
    // it whole.
    const QString name = url.startsWith(QStringLiteral("file:")) ? url.mid(5) : url;
    return is_topic_name(name);
}

namespace {

std::vector<platform::IpcCommand> commands(HelpWindow& window) {
    return {
        {"goto", 1, 2,
         [&window](const std::vector<std::string>& words, const platform::IpcReply& reply) {
             const QString url = QString::fromStdString(words[1]);
             if (!is_requestable_url(url)) {
                 reply.error("refused url \"" + words[1] + "\": only topic names are shown on request");
                 return;
             }
             bool record = true;
             if (words.size() > 2) {
                 // record defaults to true. A value that is not a Tcl boolean becomes the
                 // request's error, and no page is shown.
                 auto flag = tcl::get_boolean(words[2]);
                 if (!flag) {
                     reply.error(flag.error());
                     return;
                 }
                 record = *flag;
             }
             if (auto shown = window.goto_url(url, record); !shown) {
                 reply.error(shown.error());
                 return;
             }
             reply.result("");
         }},
        {"show", 0, 0,
         [&window](const std::vector<std::string>&, const platform::IpcReply& reply) {
             window.show_up();
             reply.result("");
         }},
        {"update", 0, 0,
         [](const std::vector<std::string>&, const platform::IpcReply& reply) {
             // Pending events are processed before the empty result is sent.
             QCoreApplication::processEvents();
             reply.result("");
         }},
    };
}

} // namespace

HelpIpcServer::HelpIpcServer(HelpWindow& window) : m_server(commands(window)) {}

} // namespace dovrel::help
