#pragma once
// The per-user desktop host (-MODE=DS <port>): a service process with a tray icon and an IPC server
// "dovrel.com<n>" through which the editor and the send utility reach it.

#include <string>
#include <vector>

namespace dovrel::service {

int desktop_service_main(int argc, char** argv, std::vector<std::string> args);

} // namespace dovrel::service
