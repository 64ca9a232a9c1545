#pragma once
// Opening files that another program or a user may have replaced with something else: only a regular
// file (or a link to one) is read. A FIFO, a device or a socket could block the reader for good (a
// FIFO's open waits for a writer) or never end; the open itself never waits.

#include "runtime/result.h"

#include <cstddef>
#include <string>

namespace dovrel {

// A descriptor for reading path, owned by the caller; an error (the system's text, or "not a regular
// file") for anything else.
Result<int> open_regular_file(const std::string& path);

// The whole content of a regular file of at most max_bytes; larger is an error.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

} // namespace dovrel
