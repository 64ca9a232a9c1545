#pragma once
// The folder of a desktop user's Dovrel files: $XDG_DATA_HOME/Brannick (else ~/.local/share/Brannick).
// It holds the default rule file, and a desktop service's rules, log, lock and journals. Whatever
// needs it first (the editor's start, an install of rules, a desktop service's start) makes it
// through make_desktop_data_folder, so it is the user's alone however it came to be.

#include "runtime/result.h"

#include <string>

namespace dovrel::platform {

std::string desktop_data_folder();

// Makes the folder where missing, and the missing folders above it, owner-only (0700); an existing
// folder is kept as its user set it.
Status make_desktop_data_folder();

} // namespace dovrel::platform
