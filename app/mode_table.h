#pragma once
// The executable's run modes, one row each (see runtime/run_modes.h). The service's modes run in the
// executable itself; the desktop's modes (the editor, the help viewer and the desktop host) run in the
// desktop module, so that a service process never loads the window system's libraries.

#include "runtime/run_modes.h"

#include <span>

namespace dovrel {

// Compiled into the executable: the switches of the service's modes, without a default row.
std::span<const RunMode> service_mode_table();

// Compiled into the desktop module: the desktop's switches and the default row (the editor).
std::span<const RunMode> desktop_mode_table();

} // namespace dovrel
