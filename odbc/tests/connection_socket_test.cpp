// Finding a connection's socket for the statement time limit: the kernel's TCP tables, the server a
// connection string names, telling the connection's socket from the process's others, and cutting it.

#include "odbc/connection_socket.h"
#include "odbc/server_endpoint.h"
#include "odbc/tcp_table.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dovrel::odbc {
namespace {

IpAddress ip(const char* text) {
    IpAddress address{};
    in_addr v4{};
    if (::inet_pton(AF_INET, text, &v4) == 1) {
        address[10] = address[11] = 0xff;
        std::memcpy(address.data() + 12, &v4, 4);
    } else {
        EXPECT_EQ(::inet_pton(AF_INET6, text, address.data()), 1) << text;
    }
    return address;
}

struct TableRow {
    const char* name;
    const char* text;
    int rows;  // how many rows it reads
    ino_t inode;
    const char* remote;
    int remote_port;
    bool established;
};

class TcpTableParse : public testing::TestWithParam<TableRow> {};

TEST_P(TcpTableParse, ReadsPeerAndInode) {
    const auto rows = parse_tcp_table(GetParam().text);
    ASSERT_EQ(static_cast<int>(rows.size()), GetParam().rows);
    if (rows.empty()) return;
    EXPECT_EQ(rows[0].inode, GetParam().inode);
    EXPECT_EQ(rows[0].remote, ip(GetParam().remote));
    EXPECT_EQ(rows[0].remote_port, GetParam().remote_port);
    EXPECT_EQ(rows[0].established, GetParam().established);
}

// Rows as /proc/net/tcp and tcp6 print them on x86-64 Linux 6.1 (a psql session to 127.0.0.1:5432,
// a listener, and the same over IPv6 and IPv4-mapped addresses).
INSTANTIATE_TEST_SUITE_P(
    Rows, TcpTableParse,
    testing::Values(
        TableRow{"v4_established",
                 "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                 "   3: 0100007F:D2F0 0100007F:1538 01 00000000:00000000 00:00000000 00000000  1000        0 48213 1 "
                 "0000000000000000 20 4 30 10 -1\n",
                 1, 48213, "127.0.0.1", 5432, true},
        TableRow{"v4_listening", "   0: 0100007F:1538 00000000:0000 0A 00000000:00000000 00:00000000 00000000   106 0 31337 1\n",
                 1, 31337, "0.0.0.0", 0, false},
        TableRow{"v6_loopback",
                 "   1: 00000000000000000000000001000000:A1B2 00000000000000000000000001000000:1538 01 "
                 "00000000:00000000 00:00000000 00000000  1000        0 50001 1\n",
                 1, 50001, "::1", 5432, true},
        TableRow{"v6_mapped_v4",
                 "   2: 0000000000000000FFFF00000100007F:A1B3 0000000000000000FFFF00000A00000A:0CEA 01 "
                 "00000000:00000000 00:00000000 00000000  1000        0 50002 1\n",
                 1, 50002, "10.0.0.10", 3306, true},
        TableRow{"heading_only",
                 "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n", 0,
                 0, "", 0, false},
        TableRow{"truncated", "   3: 0100007F:D2F0 0100007F:1538 01 00000000:00000000 00:00000000", 0, 0, "", 0, false},
        TableRow{"garbage", "socket:[12] ::: zz\n\n\x01\x02", 0, 0, "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndpointRow {
    const char* name;
    const char* connection;
    const char* server_name;  // what the driver reports
    bool named;
    const char* host;
    int port;
};

class ServerEndpointOf : public testing::TestWithParam<EndpointRow> {};

TEST_P(ServerEndpointOf, ConnectionString) {
    const auto endpoint = server_endpoint(GetParam().connection, GetParam().server_name);
    ASSERT_EQ(endpoint.has_value(), GetParam().named);
    if (!endpoint) return;
    EXPECT_EQ(endpoint->host, GetParam().host);
    EXPECT_EQ(endpoint->port, GetParam().port);
}

// Forms the drivers of the field complete or take: psqlodbc, MySQL Connector/ODBC, FreeTDS and
// Microsoft's SQL Server driver; SQLite names no server.
INSTANTIATE_TEST_SUITE_P(
    Strings, ServerEndpointOf,
    testing::Values(
        EndpointRow{"psqlodbc_completed",
                    "DSN=;DRIVER={PostgreSQL Unicode};DATABASE=postgres;SERVER=127.0.0.1;PORT=45321;UID=postgres;PWD=x;",
                    "127.0.0.1", true, "127.0.0.1", 45321},
        EndpointRow{"servername_keyword", "DSN=pg;Servername=db.example;Port=5433", "", true, "db.example", 5433},
        EndpointRow{"lower_case_braced", "driver={MySQL};server={10.1.2.3};port= 3307 ;pwd={a;b}}c}", "", true,
                    "10.1.2.3", 3307},
        EndpointRow{"sql_server_tcp_comma", "Driver={ODBC Driver 18};Server=tcp:sql.example,1444;UID=sa", "", true,
                    "sql.example", 1444},
        EndpointRow{"host_colon_port", "HOST=db.example:6000", "", true, "db.example", 6000},
        EndpointRow{"v6_brackets", "Server=[::1]:5432", "", true, "::1", 5432},
        EndpointRow{"bare_v6", "Server=fe80::1", "", true, "fe80::1", 0},
        EndpointRow{"password_holding_server", "Server=db;PWD={x;Server=evil;Port=1}", "", true, "db", 0},
        EndpointRow{"reported_server_only", "DSN=pg", "192.168.1.5", true, "192.168.1.5", 0},
        EndpointRow{"empty_server_takes_reported", "Server=;Port=5432", "dbhost", true, "dbhost", 5432},
        EndpointRow{"local_socket_path", "Server=/var/run/postgresql;Port=5432", "", false, "", 0},
        EndpointRow{"sqlite_file", "Driver=SQLite3;Database=/tmp/x.db", "", false, "", 0},
        EndpointRow{"nothing", "", "", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct PickRow {
    const char* name;
    std::vector<TcpSocketRow> rows;
    std::set<ino_t> fresh;
    int port;
    ino_t found;  // 0: none
};

class ServerSocketPick : public testing::TestWithParam<PickRow> {};

TEST_P(ServerSocketPick, OnlyTheOneFreshSocketToTheServer) {
    const auto found = server_socket_inode(GetParam().rows, GetParam().fresh, {ip("127.0.0.1"), ip("::1")}, GetParam().port);
    EXPECT_EQ(found.value_or(0), GetParam().found);
}

const TcpSocketRow kOurs{11, ip("127.0.0.1"), 5432, true};
const TcpSocketRow kOursOverV6{12, ip("::1"), 5432, true};
const TcpSocketRow kMailThread{13, ip("127.0.0.1"), 25, true};
const TcpSocketRow kRemoteMail{14, ip("192.0.2.7"), 5432, true};
const TcpSocketRow kOldConnection{15, ip("127.0.0.1"), 5432, true};
const TcpSocketRow kClosing{16, ip("127.0.0.1"), 5432, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSocketPick,
    testing::Values(PickRow{"alone", {kOurs}, {11}, 5432, 11},
                    PickRow{"beside_other_threads", {kMailThread, kOurs, kRemoteMail}, {11, 13, 14}, 5432, 11},
                    PickRow{"over_v6", {kOursOverV6, kMailThread}, {12, 13}, 5432, 12},
                    PickRow{"older_connection_to_the_server_is_not_new", {kOldConnection, kOurs}, {11}, 5432, 11},
                    PickRow{"any_port_beside_other_host", {kOurs, kRemoteMail}, {11, 14}, 0, 11},
                    PickRow{"any_port_two_to_the_host", {kOurs, kMailThread}, {11, 13}, 0, 0},
                    PickRow{"two_new_to_the_server", {kOurs, kOursOverV6}, {11, 12}, 5432, 0},
                    PickRow{"only_another_thread_s", {kMailThread}, {13}, 5432, 0},
                    PickRow{"not_established", {kClosing}, {16}, 5432, 0}, PickRow{"none", {}, {}, 5432, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A listener and one client on loopback, as a driver's connection to a local server.
class LoopbackConnection : public testing::Test {
protected:
    void SetUp() override {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_listener, 4), 0);
        ASSERT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
        m_before = open_socket_inodes();
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        m_accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(m_accepted, 0);
    }
    void TearDown() override {
        for (int fd : {m_client, m_accepted, m_listener}) {
            if (fd >= 0) ::close(fd);
        }
    }

    int m_listener = -1;
    int m_client = -1;
    int m_accepted = -1;
    int m_port = 0;
    std::set<ino_t> m_before;
};

TEST_F(LoopbackConnection, FindsTheClientByItsServer) {
    const auto search = find_connection_socket(ServerEndpoint{"127.0.0.1", m_port}, m_before);
    ASSERT_TRUE(search.socket);
    EXPECT_FALSE(search.unknown);
    EXPECT_EQ(search.socket->fd, m_client);
    EXPECT_EQ(find_connection_socket(ServerEndpoint{"localhost", m_port}, m_before).socket->fd, m_client);
}

// Without a port both ends of the loopback pair reach the host: neither is taken, and the limit
// says it cannot act.
TEST_F(LoopbackConnection, UnknownWhenTheServerDoesNotTellTheSocket) {
    struct Case {
        const char* name;
        std::optional<ServerEndpoint> server;
    };
    for (const Case& c : {Case{"any_port", ServerEndpoint{"127.0.0.1", 0}},
                          Case{"other_port", ServerEndpoint{"127.0.0.1", m_port == 1 ? 2 : 1}},
                          Case{"unresolvable", ServerEndpoint{"no-such-host.invalid", m_port}},
                          Case{"no_server_but_new_sockets", std::nullopt}}) {
        const auto search = find_connection_socket(c.server, m_before);
        EXPECT_FALSE(search.socket) << c.name;
        EXPECT_TRUE(search.unknown) << c.name;
    }
}

TEST(ConnectionSocketSearch, NoServerAndNoNewSocketIsNoSocket) {
    const auto search = find_connection_socket(std::nullopt, open_socket_inodes());
    EXPECT_FALSE(search.socket);
    EXPECT_FALSE(search.unknown);
}

TEST_F(LoopbackConnection, CutShutsOnlyTheSocketItWasGiven) {
    const auto search = find_connection_socket(ServerEndpoint{"127.0.0.1", m_port}, m_before);
    ASSERT_TRUE(search.socket);
    // The descriptor now names another socket (the driver closed its own, a thread opened one):
    // that one is left alone.
    cut(ConnectionSocket{m_accepted, search.socket->inode});
    EXPECT_EQ(::send(m_accepted, "x", 1, MSG_NOSIGNAL), 1);
    cut(*search.socket);
    EXPECT_EQ(::send(m_client, "x", 1, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, EPIPE);
}

} // namespace
} // namespace dovrel::odbc
