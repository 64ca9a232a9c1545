#pragma once
// The per-user desktop host (-MODE=DS <port>): a service process with a tray icon and an IPC server
// "dovrel.com<n>" through which the editor and the send utility reach it.

#include <optional>
#include <string>
#include <vector>

namespace dovrel::service {

// The port the arguments name ("COM1" or "com1"), or nothing when they name none of ours: the mode
// then ends quietly (exit code 0) before anything else.
std::optional<int> desktop_port_number(const std::vector<std::string>& args);

// Serves the port under the application object that the program's start (app/) made: on the display
// it has checked, or offscreen where there is none.
int desktop_service_main(std::vector<std::string> args);

} // namespace dovrel::service
