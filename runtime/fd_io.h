#pragma once
// The small steps the durable writes share: an error with errno's text, and a whole write through a
// descriptor that a file size limit fails (EFBIG) instead of ending the process.

#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::durable {

Error errno_error(const std::string& what, int error);

// A second descriptor of the same open file (or folder), closed on exec; -1 on failure.
int duplicate_fd(int fd);

// All of data at the descriptor's offset, retried after a signal; the error names path.
[[nodiscard]] Status write_all(int fd, std::string_view data, const std::string& path);

} // namespace dovrel::durable
