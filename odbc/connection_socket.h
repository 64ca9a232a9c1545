#pragma once
// The socket a network driver opened for one connection. Drivers do not hand it out, so it is found
// among the sockets the process opened while connecting: the one whose peer is the server the
// connection names. Other threads of the process open sockets of their own at any time (mail, web,
// gateway posts), so neither "the one new socket" nor any descriptor is trusted by itself: the
// process's descriptors are read only as the links in /proc/self/fd and the peers from the kernel's
// TCP tables, and no call is made on a descriptor that may belong to another thread.

#include "odbc/server_endpoint.h"
#include "odbc/tcp_table.h"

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

// What a connection's time limit may cut.
struct SocketSearch {
    std::optional<ConnectionSocket> socket;
    // The connection may well have a socket, but which one could not be told (several or none
    // reach the server, or the server is not reached over TCP): it runs without a limit.
    bool unknown = false;
};

// Among the sockets opened since before, the connection's: the one established socket that the
// process connected (neither accepted nor listening) to the server's host at the server's port
// (nothing named: the connection is taken to have no socket when the process opened none). When the
// server's port is not known, or several or none such sockets are new, the search says unknown.
SocketSearch find_connection_socket(const std::optional<ServerEndpoint>& server, const std::set<ino_t>& before);

// The inode of the one established socket among fresh whose peer is one of addresses at port and
// which no listener of the machine accepted; nothing when none or several are, or port is 0.
std::optional<ino_t> server_socket_inode(const std::vector<TcpSocketRow>& rows, const std::set<ino_t>& fresh,
                                         const std::vector<IpAddress>& addresses, int port);

// Shuts the socket down in both directions when its descriptor still names it: a call blocked on it
// returns at once, whether or not the peer answers. Only for the connection's own socket, while a
// call of its owner into the driver is watched (the driver cannot close it meanwhile).
void cut(const ConnectionSocket& socket);

} // namespace dovrel::odbc
