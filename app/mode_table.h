#pragma once
// The run modes, one row each (see runtime/run_modes.h), in three images. The executable runs the
// modes that only hand work on (the send utility, upgrade, uninstall); the service host runs in the
// service module, and the desktop's modes (the editor, the help viewer, the desktop host) in the
// desktop module. So a send-utility call loads none of the workers' libraries, and a service
// process none of the window system's.

#include "runtime/run_modes.h"

#include <span>

namespace dovrel {

// The switch whose mode the service module runs; every other command line that is not a tool
// mode's goes to the desktop module.
inline constexpr const char* service_module_switch = "-MODE=NTSVC";

// In the executable: the tool modes' switches, without a default row.
std::span<const RunMode> tool_mode_table();

// In the service module: the service host's switch.
std::span<const RunMode> service_mode_table();

// In the desktop module: the desktop's switches and the default row (the editor).
std::span<const RunMode> desktop_mode_table();

} // namespace dovrel
