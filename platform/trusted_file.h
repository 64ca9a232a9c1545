#pragma once
// Files whose content runs with the service's rights (the e-mail format definitions, plugin scripts):
// accepted only when nobody but root and the service's own user can have written them.

#include "runtime/result.h"

#include <string>
#include <sys/stat.h>

namespace dovrel::platform {

// A regular file owned by root or by our effective user and not writable by group or others.
// The error says which condition failed (never the content).
Status check_trusted_file(const struct stat& info);

// The same for a folder that holds such files: a directory with the same owner and mode rules.
Status check_trusted_folder(const std::string& path);

} // namespace dovrel::platform
