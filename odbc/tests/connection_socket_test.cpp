// Finding a connection's socket for the statement time limit: the kernel's TCP tables, the server a
// connection string names, telling the connection's socket from the process's others, and cutting it.

#include "odbc/connection_socket.h"
#include "odbc/data_source_entries.h"
#include "odbc/server_endpoint.h"
#include "odbc/tcp_table.h"
#include "odbc/tests/socket_churn.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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
    int local_port;
    bool listening;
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
    EXPECT_EQ(rows[0].local_port, GetParam().local_port);
    EXPECT_EQ(rows[0].listening, GetParam().listening);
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
                 1, 48213, "127.0.0.1", 5432, true, 0xD2F0, false},
        TableRow{"v4_listening", "   0: 0100007F:1538 00000000:0000 0A 00000000:00000000 00:00000000 00000000   106 0 31337 1\n",
                 1, 31337, "0.0.0.0", 0, false, 5432, true},
        TableRow{"v6_loopback",
                 "   1: 00000000000000000000000001000000:A1B2 00000000000000000000000001000000:1538 01 "
                 "00000000:00000000 00:00000000 00000000  1000        0 50001 1\n",
                 1, 50001, "::1", 5432, true, 0xA1B2, false},
        TableRow{"v6_mapped_v4",
                 "   2: 0000000000000000FFFF00000100007F:A1B3 0000000000000000FFFF00000A00000A:0CEA 01 "
                 "00000000:00000000 00:00000000 00000000  1000        0 50002 1\n",
                 1, 50002, "10.0.0.10", 3306, true, 0xA1B3, false},
        TableRow{"heading_only",
                 "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n", 0,
                 0, "", 0, false, 0, false},
        TableRow{"truncated", "   3: 0100007F:D2F0 0100007F:1538 01 00000000:00000000 00:00000000", 0, 0, "", 0, false, 0, false},
        TableRow{"garbage", "socket:[12] ::: zz\n\n\x01\x02", 0, 0, "", 0, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndpointRow {
    const char* name;
    const char* connection;
    const char* server_name;  // what the driver reports
    bool named;
    const char* host;
    int port;
    const char* dbms = "";  // SQL_DBMS_NAME
};

class ServerEndpointOf : public testing::TestWithParam<EndpointRow> {};

TEST_P(ServerEndpointOf, ConnectionString) {
    const auto endpoint = server_endpoint(GetParam().connection, GetParam().server_name, GetParam().dbms);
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
        EndpointRow{"nothing", "", "", false, "", 0},
        // Without a port, the database's documented one; "localhost" is a local socket to the
        // MySQL family's client library.
        EndpointRow{"postgres_default_port", "Servername=db.example", "", true, "db.example", 5432, "PostgreSQL"},
        EndpointRow{"postgres_localhost_is_tcp", "Server=localhost", "", true, "localhost", 5432, "PostgreSQL"},
        EndpointRow{"mariadb_default_port", "Server=10.1.2.3", "", true, "10.1.2.3", 3306, "MariaDB"},
        EndpointRow{"mysql_by_driver_keyword", "Driver={MySQL ODBC 8.0 ANSI Driver};Server=db", "", true, "db", 3306},
        EndpointRow{"mysql_localhost_is_local_socket", "Server=LocalHost;Port=3306", "", false, "", 0, "MySQL"}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards the statement time limit of a connection by data-source name: a driver that completes it to
// "DSN=<name>" alone (MariaDB's) left no server to find, and the limit was not applied although the
// data source names host and port. Its odbc.ini entries count as the connection string's, after the
// string's own; without a server there, the limit stays off (the connection's notice says so).
struct DataSourceRow {
    const char* name;
    const char* connection;
    bool named;
    const char* host;
    int port;
    bool name_form = false;  // the connection is the data source's name (SQLConnect)
};

class ServerEndpointOfADataSource : public testing::TestWithParam<DataSourceRow> {
protected:
    static void SetUpTestSuite() {
        const std::string dir = dovrel::test::make_scratch_subdir("odbc_ini");
        std::ofstream(dir + "/odbcinst.ini").close();
        std::ofstream(dir + "/odbc.ini") << "[maria]\nDriver=MariaDB\nServer=10.1.2.3\nPort=3307\n\n"
                                          << "[maria_default_port]\nDriver=MariaDB ODBC 3.1 Driver\nServer=db2\n\n"
                                          << "[maria_local]\nDriver=MariaDB\nServer=localhost\nPort=3307\n";
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    }
};

TEST_P(ServerEndpointOfADataSource, ReadsItsEntries) {
    // As the connection gives them: the name form's entries, or the string with its data source's.
    const DataSourceRow& row = GetParam();
    const auto endpoint = row.name_form ? server_endpoint(data_source_entries(row.connection), "", "")
                                        : server_endpoint(row.connection, "", "", data_source_entries);
    ASSERT_EQ(endpoint.has_value(), row.named);
    if (!endpoint) return;
    EXPECT_EQ(endpoint->host, row.host);
    EXPECT_EQ(endpoint->port, row.port);
}

INSTANTIATE_TEST_SUITE_P(
    OdbcIni, ServerEndpointOfADataSource,
    testing::Values(DataSourceRow{"completed_to_its_name", "DSN=maria", true, "10.1.2.3", 3307},
                    DataSourceRow{"braced_name", "dsn={maria};UID=u", true, "10.1.2.3", 3307},
                    DataSourceRow{"own_port_first", "DSN=maria;PORT=3400", true, "10.1.2.3", 3400},
                    DataSourceRow{"own_server_first", "DSN=maria;SERVER=10.9.9.9", true, "10.9.9.9", 3307},
                    DataSourceRow{"default_port_of_its_driver", "DSN=maria_default_port", true, "db2", 3306},
                    DataSourceRow{"local_socket", "DSN=maria_local", false, "", 0},
                    DataSourceRow{"unknown_name", "DSN=nosuch", false, "", 0},
                    DataSourceRow{"name_form", "maria", true, "10.1.2.3", 3307, true},
                    DataSourceRow{"name_form_local_socket", "maria_local", false, "", 0, true}),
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
                    PickRow{"no_port_is_never_certain", {kOurs, kRemoteMail}, {11, 14}, 0, 0},
                    PickRow{"any_port_two_to_the_host", {kOurs, kMailThread}, {11, 13}, 0, 0},
                    PickRow{"two_new_to_the_server", {kOurs, kOursOverV6}, {11, 12}, 5432, 0},
                    PickRow{"only_another_thread_s", {kMailThread}, {13}, 5432, 0},
                    PickRow{"not_established", {kClosing}, {16}, 5432, 0}, PickRow{"none", {}, {}, 5432, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection string as the driver completes it, what the driver reports, and the kernel's TCP
// tables as the process sees them right after the connect: the socket the time limit may cut.
struct KernelRowsCase {
    const char* name;
    const char* connection;
    const char* server_name;  // SQL_SERVER_NAME
    const char* dbms_name;    // SQL_DBMS_NAME
    const char* tcp;          // /proc/net/tcp rows
    const char* tcp6;         // /proc/net/tcp6 rows
    ino_t found;              // 0: none is certain, the connection runs without a limit
};

class ConnectionSocketOnKernelRows : public testing::TestWithParam<KernelRowsCase> {};

// Guards against the time limit taking another thread's socket for the connection's: one accepted
// from a client, one another thread connected to the same server, one of several to the server, or
// one picked while the connection went through a local socket that no TCP table lists.
TEST_P(ConnectionSocketOnKernelRows, TakesOnlyTheSocketThatIsCertainlyTheConnections) {
    const KernelRowsCase& c = GetParam();
    auto rows = parse_tcp_table(c.tcp);
    const auto six = parse_tcp_table(c.tcp6);
    rows.insert(rows.end(), six.begin(), six.end());
    // Every socket but the listeners was opened while connecting.
    std::set<ino_t> fresh;
    for (const TcpSocketRow& row : rows) {
        if (row.established) fresh.insert(row.inode);
    }
    const auto endpoint = server_endpoint(c.connection, c.server_name, c.dbms_name);
    const auto found =
        endpoint ? server_socket_inode(rows, fresh, resolve_host(endpoint->host), endpoint->port) : std::nullopt;
    EXPECT_EQ(found.value_or(0), c.found);
}

// The rows: a listener of the process's web server on 127.0.0.1:8080 (1F90), a client it accepted
// from 127.0.0.1:51234 (C822), links to 127.0.0.1:3306 (0CEA) and :5432 (1538) from the ports
// 40000 (9C40) and 41000 (A028), over IPv4 and IPv4-mapped IPv6.
#define KERNEL_LISTENER_8080 "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  0 0 7000 1\n"
#define KERNEL_ACCEPTED_51234 "   1: 0100007F:1F90 0100007F:C822 01 00000000:00000000 00:00000000 00000000  0 0 7001 1\n"
#define KERNEL_MAPPED_LINK_3306                                                                              \
    "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:0CEA 01 00000000:00000000 " \
    "00:00000000 00000000  0 0 7002 1\n"
#define KERNEL_LINK_5432 "   2: 0100007F:A028 0100007F:1538 01 00000000:00000000 00:00000000 00000000  0 0 7003 1\n"
#define KERNEL_SECOND_LINK_5432 "   3: 0100007F:9C40 0100007F:1538 01 00000000:00000000 00:00000000 00000000  0 0 7004 1\n"
#define KERNEL_LINK_7777 "   2: 0100007F:A028 0100007F:1E61 01 00000000:00000000 00:00000000 00000000  0 0 7005 1\n"

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionSocketOnKernelRows,
    testing::Values(
        // Seen: a MariaDB connection to localhost goes through the server's local socket; the one
        // fresh loopback socket is the web server's accepted client.
        KernelRowsCase{"mariadb_localhost_beside_an_accepted_client", "DRIVER={MariaDB};SERVER=localhost;DATABASE=sms",
                       "Localhost via UNIX socket", "MariaDB", KERNEL_LISTENER_8080 KERNEL_ACCEPTED_51234, "", 0},
        // Seen: the same with its port named, while another thread links to the server over TCP.
        KernelRowsCase{"mariadb_localhost_port_beside_another_link",
                       "DRIVER={MariaDB};SERVER=localhost;PORT=3306;DATABASE=sms", "Localhost via UNIX socket",
                       "MariaDB", "", KERNEL_MAPPED_LINK_3306, 0},
        KernelRowsCase{"mysql_localhost_by_driver_name", "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost",
                       "", "", "", KERNEL_MAPPED_LINK_3306, 0},
        // Over TCP the driver's documented port tells its link from an accepted client.
        KernelRowsCase{"mariadb_by_address_default_port", "DRIVER={MariaDB};SERVER=127.0.0.1;DATABASE=sms",
                       "127.0.0.1 via TCP/IP", "MariaDB", KERNEL_LISTENER_8080 KERNEL_ACCEPTED_51234,
                       KERNEL_MAPPED_LINK_3306, 7002},
        KernelRowsCase{"postgres_localhost_default_port", "DRIVER={PostgreSQL Unicode};SERVER=localhost;DATABASE=sms",
                       "localhost", "PostgreSQL", KERNEL_LISTENER_8080 KERNEL_ACCEPTED_51234 KERNEL_LINK_5432, "",
                       7003},
        KernelRowsCase{"postgres_named_port", "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=5432", "127.0.0.1",
                       "PostgreSQL", KERNEL_LINK_5432 KERNEL_LINK_7777, "", 7003},
        // An accepted socket whose client happens to sit on the server's port is still not ours.
        KernelRowsCase{"accepted_from_the_server_port", "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=51234",
                       "127.0.0.1", "PostgreSQL", KERNEL_LISTENER_8080 KERNEL_ACCEPTED_51234, "", 0},
        // No port named and none documented for the driver: any link to the host could be another's.
        KernelRowsCase{"unknown_driver_no_port", "DRIVER={Acme};SERVER=127.0.0.1", "127.0.0.1", "Acme",
                       KERNEL_LINK_7777, "", 0},
        KernelRowsCase{"two_links_to_the_server", "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=5432",
                       "127.0.0.1", "PostgreSQL", KERNEL_LINK_5432 KERNEL_SECOND_LINK_5432, "", 0}),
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

// Guards against taking an accepted socket for the connection's: the accepted end of the pair has
// the client's port as its peer, so a server named at that port matched it.
TEST_F(LoopbackConnection, AcceptedSocketIsNeverTheConnections) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    ASSERT_EQ(::getsockname(m_client, reinterpret_cast<sockaddr*>(&client), &length), 0);
    const auto search = find_connection_socket(ServerEndpoint{"127.0.0.1", ntohs(client.sin_port)}, m_before);
    EXPECT_FALSE(search.socket) << "took descriptor " << search.socket->fd << " (accepted: " << m_accepted << ")";
    EXPECT_TRUE(search.unknown);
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

// Guards against the other thread of the time-limit tests giving up or hanging when the database's
// connect is slow (a loaded machine, a sanitizer): it connected for as long as the connect took and
// kept every socket, so it ran out of descriptors over TCP, and over a local socket, whose listener
// never accepts, its connect waited for ever once the listener's queue was full.
TEST(SocketChurnOfTheTimeLimitTests, GoesOnPastTheListenersQueueAndStops) {
    for (const auto kind : {test::SocketChurn::Kind::local, test::SocketChurn::Kind::tcp}) {
        SCOPED_TRACE(kind == test::SocketChurn::Kind::tcp ? "tcp" : "local");
        test::SocketChurn churn(std::chrono::microseconds(10), kind);
        // More than a listener's queue holds (somaxconn: 4,096) and than half of a common descriptor
        // limit of 20,000.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (churn.connected_so_far() < 12'000 && !churn.failed() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(churn.connected_so_far(), 12'000);
        churn.stop();
        EXPECT_FALSE(churn.failed());
        EXPECT_GT(churn.connected(), 0);
        EXPECT_EQ(churn.broken(), 0) << "of " << churn.connected();
    }
}

} // namespace
} // namespace dovrel::odbc
