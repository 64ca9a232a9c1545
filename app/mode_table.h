#pragma once
// The executable's run modes, one row each (see runtime/run_modes.h). Compiled into the dovrel target
// only: its rows name entry functions of the higher subsystems.

#include "runtime/run_modes.h"

#include <span>

namespace dovrel {

std::span<const RunMode> mode_table();

} // namespace dovrel
