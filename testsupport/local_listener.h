#pragma once
// A listening local (AF_UNIX) stream socket at a path, for the tests' stand-ins of local servers.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace dovrel::test {

// Listens at path, in place of whatever is there; -1 when it cannot.
inline int listen_at(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether fd has something to read (a connection to take) within the time.
inline bool readable_within(int fd, std::chrono::milliseconds within) {
    if (fd < 0) return false;
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(within.count())) == 1;
}

} // namespace dovrel::test
