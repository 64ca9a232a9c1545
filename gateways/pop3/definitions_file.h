#pragma once
// Where the e-mail format definitions file lies. It is read through platform::TrustedFile: only when
// it changed and only when it is safe to run with the service's rights.

#include "platform/port_paths.h"
#include "platform/trusted_file.h"

#include <string>

namespace dovrel::pop3 {

inline constexpr const char* definitions_file_name = "DovrelEMF.txt";

// <machine root>/DovrelEMF.txt for a machine-wide service, $XDG_CONFIG_HOME/dovrel/DovrelEMF.txt for a
// desktop process (both roots from platform/base_dirs.h). The editor's "Edit" link opens the same file.
std::string definitions_path(platform::RunAs run_as);

} // namespace dovrel::pop3
