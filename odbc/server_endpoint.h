#pragma once
// The database server a connection names, as host and port, and the addresses that host has. The
// statement time limit takes as the connection's socket only one whose peer is this server.

#include "odbc/tcp_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::odbc {

struct ServerEndpoint {
    std::string host;  // a name or an address; empty: none named
    int port = 0;      // 0: not named (any port of the host)
};

// The server named by a connection string's SERVER, SERVERNAME, HOST, HOSTNAME, ADDRESS or ADDR
// keyword and its PORT ("host,port", "host:port", "[v6]:port" and a "tcp:" lead are read too), else
// server_name (what the driver reports as its server). Nothing when neither names a host reached
// over the network (none at all, or the path of a local socket).
std::optional<ServerEndpoint> server_endpoint(std::string_view connection_string, std::string_view server_name);

// The host's addresses; none when it does not resolve.
std::vector<IpAddress> resolve_host(const std::string& host);

} // namespace dovrel::odbc
