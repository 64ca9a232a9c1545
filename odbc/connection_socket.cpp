#include "odbc/connection_socket.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace dovrel::odbc {

namespace {

// Descriptor -> inode of every socket the process has open.
std::map<int, ino_t> open_sockets() {
    std::map<int, ino_t> sockets;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return sockets;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        struct stat info {};
        if (::fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode)) {
            sockets.emplace(static_cast<int>(fd), info.st_ino);
        }
    }
    ::closedir(dir);
    return sockets;
}

bool connected_stream(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

} // namespace

std::set<ino_t> open_socket_inodes() {
    std::set<ino_t> inodes;
    for (const auto& [fd, inode] : open_sockets()) inodes.insert(inode);
    return inodes;
}

std::optional<ConnectionSocket> new_connection_socket(const std::set<ino_t>& before) {
    std::optional<ConnectionSocket> found;
    for (const auto& [fd, inode] : open_sockets()) {
        if (before.count(inode) || !connected_stream(fd)) continue;
        if (found) return std::nullopt;  // not known which one is the connection's
        found = ConnectionSocket{fd, inode};
    }
    return found;
}

void cut(const ConnectionSocket& socket) {
    struct stat info {};
    if (::fstat(socket.fd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == socket.inode) {
        ::shutdown(socket.fd, SHUT_RDWR);
    }
}

} // namespace dovrel::odbc
