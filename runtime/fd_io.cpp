/*
 * Shared descriptor steps: errors worded with errno's text, a close-on-exec duplicate, and a write
 * loop that carries on through short writes.
 */
#include "runtime/fd_io.h"

#include "runtime/size_limit_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dovrel::durable {

Error errno_error(const std::string& what, int error) { return make_error(what + ": " + std::strerror(error)); }

int duplicate_fd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

Status write_all(int fd, std::string_view data, const std::string& path) {
    runtime::SizeLimitSignalHold hold;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("cannot write \"" + path + "\"", errno);
        }
        // A short write advances only past the bytes taken; the loop writes the rest from there.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

} // namespace dovrel::durable
