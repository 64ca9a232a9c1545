/*
 * Handles opening a file in an editor that already runs. The server registers one command,
 * cm_open, and passes its file to a callback on a later turn of the event loop.
 * hand_to_running_editor is the client side and sends the same command to a server found by name.
 */
#include "editor/editor_ipc.h"

#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "runtime/tcl_values.h"

#include <QTimer>

namespace dovrel::editor {

EditorIpcServer::EditorIpcServer(std::function<void(const std::string& file)> open_file) {
    platform::IpcCommand open{"cm_open", 1, 1,
                              [open_file = std::move(open_file)](const std::vector<std::string>& words,
                                                                 const platform::IpcReply& reply) {
                                  reply.result("");
                                  // Answer first: the open may wait in a question box.
                                  const std::string file = words[1];
                                  QTimer::singleShot(0, [open_file, file] { open_file(file); });
                              }};
    m_server = std::make_unique<platform::IpcServer>(std::vector<platform::IpcCommand>{std::move(open)});
}

EditorIpcServer::~EditorIpcServer() = default;

Status EditorIpcServer::listen() { return m_server->listen(kEditorServerName); }

bool hand_to_running_editor(const std::string& file) {
    if (!platform::ipc_server_exists(kEditorServerName)) return false;
    // merge_list builds a proper Tcl list, so a path with spaces stays one word; a failed send, or
    // one that gets no answer within 10 seconds, returns false.
    return platform::ipc_send(kEditorServerName, tcl::merge_list({"cm_open", file}), std::chrono::seconds(10)).ok();
}

} // namespace dovrel::editor
