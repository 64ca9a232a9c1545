#pragma once
// The process's limit on open descriptors. Service managers start processes with a soft limit of
// 1024 while allowing far more; a service that holds one descriptor per client connection raises it.

#include "runtime/result.h"

namespace dovrel::platform {

struct OpenFileLimit {
    unsigned long long soft = 0;
    unsigned long long hard = 0;
};

// Raises the soft limit to the hard limit; the limits in force afterwards.
Result<OpenFileLimit> raise_open_file_limit();

} // namespace dovrel::platform
