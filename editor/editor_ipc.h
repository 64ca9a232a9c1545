#pragma once
// The editor's IPC server "dovrelEditor". It accepts exactly one command, the one the desktop
// service's tray menu sends: "cm_open <file>" (a Tcl list of two words, taken apart, never
// evaluated). A second editor started on a file hands the file to the running one through it.

#include "runtime/result.h"

#include <functional>
#include <memory>
#include <string>

namespace dovrel::platform {
class IpcServer;
}

namespace dovrel::editor {

inline constexpr const char* kEditorServerName = "dovrelEditor";

class EditorIpcServer {
public:
    // open_file: restore the window, open the file (asking to save first), raise and focus it.
    explicit EditorIpcServer(std::function<void(const std::string& file)> open_file);
    ~EditorIpcServer();

    Status listen();

private:
    std::unique_ptr<platform::IpcServer> m_server;
};

// When an editor runs, asks it to open the file and returns true.
bool hand_to_running_editor(const std::string& file);

} // namespace dovrel::editor
