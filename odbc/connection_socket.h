#pragma once
// The socket a network driver opened for one connection. Drivers do not hand it out, so it is found
// by comparing the process's sockets before and after connecting: exactly one new connected stream
// socket is taken as the connection's; none (a file database) or several (another thread opened one
// meanwhile) finds nothing, and the connection then has no socket to cut.

#include <optional>
#include <set>
#include <sys/types.h>

namespace dovrel::odbc {

struct ConnectionSocket {
    int fd = -1;
    ino_t inode = 0;  // tells the socket from a later one that reuses its descriptor
};

// The inodes of the sockets the process has open.
std::set<ino_t> open_socket_inodes();

// The one connected stream socket opened since before was taken, if there is exactly one.
std::optional<ConnectionSocket> new_connection_socket(const std::set<ino_t>& before);

// Shuts the socket down in both directions when its descriptor still names it: a call blocked on it
// returns at once, whether or not the peer answers.
void cut(const ConnectionSocket& socket);

} // namespace dovrel::odbc
