#pragma once
// Who holds a lock: a refusal that names the process lets the user find and stop it.

#include <string>

namespace dovrel::platform {

// "pid <pid>: <command line>" of the process that holds a flock on the file at path, found in
// /proc/locks; empty when none is listed (the holder ended meanwhile).
std::string lock_holder_text(const std::string& path);

} // namespace dovrel::platform
