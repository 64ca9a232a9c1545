#pragma once
// The command lines a desktop service accepts over IPC, and nothing else.

#include "platform/ipc_server.h"
#include "service/service_core.h"

#include <functional>
#include <vector>

namespace dovrel::service {

// stop: what the tray menu's stop entry does.
std::vector<platform::IpcCommand> desktop_service_commands(ServiceCore& core, std::function<void()> stop);

} // namespace dovrel::service
