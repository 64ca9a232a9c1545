#pragma once
// The database server a connection names, as host and port, and the addresses that host has. The
// statement time limit takes as the connection's socket only one whose peer is this server, at its
// host and its port.

#include "odbc/tcp_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::odbc {

struct ServerEndpoint {
    std::string host;  // a name or an address; empty: none named
    int port = 0;      // 0: not known (none named, and the database has no documented default)
};

// The server named by a connection string's SERVER, SERVERNAME, HOST, HOSTNAME, ADDRESS or ADDR
// keyword and its PORT ("host,port", "host:port", "[v6]:port" and a "tcp:" lead are read too), else
// server_name (what the driver reports as its server). Without a named port, the documented default
// of the database (dbms_name as the driver reports it, else the DRIVER keyword's): PostgreSQL 5432,
// MySQL and MariaDB 3306. Nothing when neither names a host reached over the network: none at all,
// the path of a local socket, or "localhost" of the MySQL family, whose client library goes through
// the server's local socket there.
// A DSN keyword brings in what data_source gives for that name (its odbc.ini entries as a connection
// string): some drivers complete a connection by name to "DSN=<name>" alone. As for a driver, the first
// of a keyword counts, so the string's own keywords come before the data source's.
std::optional<ServerEndpoint> server_endpoint(std::string_view connection_string, std::string_view server_name,
                                              std::string_view dbms_name,
                                              const std::function<std::string(const std::string&)>& data_source = {});

// The host's addresses; none when it does not resolve.
std::vector<IpAddress> resolve_host(const std::string& host);

} // namespace dovrel::odbc
