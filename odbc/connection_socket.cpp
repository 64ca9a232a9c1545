#include "odbc/connection_socket.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace dovrel::odbc {

namespace {

// The inode of "socket:[<inode>]", the link text of a socket's descriptor.
std::optional<ino_t> socket_inode_of_link(std::string_view link) {
    constexpr std::string_view lead = "socket:[";
    if (link.size() <= lead.size() + 1 || link.substr(0, lead.size()) != lead || link.back() != ']') return std::nullopt;
    const std::string_view digits = link.substr(lead.size(), link.size() - lead.size() - 1);
    ino_t inode = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return inode;
}

// The socket the descriptor's link names now. Reads the link, never the descriptor: a descriptor
// another thread closes meanwhile just has no link.
std::optional<ino_t> socket_inode_of(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    char link[64];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) return std::nullopt;
    return socket_inode_of_link(std::string_view(link, static_cast<std::size_t>(length)));
}

// Inode -> descriptor of every socket the process has open.
std::map<ino_t, int> open_sockets() {
    std::map<ino_t, int> sockets;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return sockets;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        if (auto inode = socket_inode_of(static_cast<int>(fd))) sockets.emplace(*inode, static_cast<int>(fd));
    }
    ::closedir(dir);
    return sockets;
}

} // namespace

std::set<ino_t> open_socket_inodes() {
    std::set<ino_t> inodes;
    for (const auto& [inode, fd] : open_sockets()) inodes.insert(inode);
    return inodes;
}

std::optional<ino_t> server_socket_inode(const std::vector<TcpSocketRow>& rows, const std::set<ino_t>& fresh,
                                         const std::vector<IpAddress>& addresses, int port) {
    if (port == 0) return std::nullopt;  // any link to the host could be another thread's
    // An accepted socket has its listener's local port; a connect never gets a port that a listener
    // holds. (One whose listener has closed since cannot be told, but its peer would have to sit at
    // the server's port too.)
    std::set<int> listening_ports;
    for (const TcpSocketRow& row : rows) {
        if (row.listening) listening_ports.insert(row.local_port);
    }
    std::optional<ino_t> found;
    for (const TcpSocketRow& row : rows) {
        if (!row.established || !fresh.count(row.inode) || row.remote_port != port) continue;
        if (listening_ports.count(row.local_port)) continue;
        if (std::find(addresses.begin(), addresses.end(), row.remote) == addresses.end()) continue;
        if (found && *found != row.inode) return std::nullopt;  // not known which one is the connection's
        found = row.inode;
    }
    return found;
}

SocketSearch find_connection_socket(const std::optional<ServerEndpoint>& server, const std::set<ino_t>& before) {
    std::map<ino_t, int> fresh;
    for (const auto& [inode, fd] : open_sockets()) {
        if (!before.count(inode)) fresh.emplace(inode, fd);
    }
    // No server named and no socket opened: a database of the driver's own, nothing to cut.
    if (!server) return SocketSearch{std::nullopt, !fresh.empty()};
    std::set<ino_t> fresh_inodes;
    for (const auto& [inode, fd] : fresh) fresh_inodes.insert(inode);
    const auto inode = server_socket_inode(read_tcp_tables(), fresh_inodes, resolve_host(server->host), server->port);
    if (!inode) return SocketSearch{std::nullopt, true};
    return SocketSearch{ConnectionSocket{fresh.at(*inode), *inode}, false};
}

void cut(const ConnectionSocket& socket) {
    if (socket_inode_of(socket.fd) == socket.inode) ::shutdown(socket.fd, SHUT_RDWR);
}

} // namespace dovrel::odbc
