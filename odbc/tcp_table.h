#pragma once
// The kernel's tables of TCP sockets (/proc/net/tcp and tcp6): which socket, by inode, talks to which
// peer. Reading them tells a socket's peer without touching its descriptor, which may belong to
// another thread and be closed at any moment.

#include <array>
#include <cstdint>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dovrel::odbc {

// An IPv6 address; an IPv4 one is held in its mapped form (::ffff:a.b.c.d).
using IpAddress = std::array<std::uint8_t, 16>;

struct TcpSocketRow {
    ino_t inode = 0;
    IpAddress remote{};
    int remote_port = 0;
    bool established = false;
    int local_port = 0;
    bool listening = false;
};

// The rows of one table's text (its heading line and rows it cannot read are skipped). The
// addresses are the kernel's words in this machine's byte order.
std::vector<TcpSocketRow> parse_tcp_table(std::string_view text);

// The rows of both tables as they are now; a table that cannot be read adds none.
std::vector<TcpSocketRow> read_tcp_tables();

} // namespace dovrel::odbc
