/*
 * Opens a path for reading without waiting, accepts it only if the open descriptor is a regular
 * file, and reads such a file whole up to a byte limit.
 */
#include "runtime/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel {

Result<int> open_regular_file(const std::string& path) {
    // O_NONBLOCK lets open return at once even on a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return make_error(std::strerror(errno));
    struct stat status {};
    // The type is checked on the open descriptor, so the file checked is the file read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return make_error("not a regular file");
    }
    return fd;
}

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    auto fd = open_regular_file(path);
    if (!fd) return make_error(fd.error());
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(*fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::string error = std::strerror(errno);
            ::close(*fd);
            return make_error(error);
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        // With a limit of 100, a 100-byte file passes and a 150-byte file fails on its first read.
        if (content.size() > max_bytes) {
            ::close(*fd);
            return make_error("larger than " + std::to_string(max_bytes) + " bytes");
        }
    }
    ::close(*fd);
    return content;
}

} // namespace dovrel
