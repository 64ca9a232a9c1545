#pragma once
// The start every run mode shares, in the executable and in the desktop module alike: standard
// channels, panic hook, C locale, the run mode chosen from the raw command line (before any Qt
// application object parses it), the archive mounted and the first interpreter initialised from it,
// then the mode.

#include "runtime/run_modes.h"
#include "runtime/startup.h"

#include <span>

namespace dovrel {

int run_program(std::span<const RunMode> table, int argc, char** argv, FailureFn show_failure);

} // namespace dovrel
