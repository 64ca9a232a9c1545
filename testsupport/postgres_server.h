#pragma once
// A throwaway PostgreSQL cluster for tests: one per test process, on 127.0.0.1 with a free port,
// made with initdb and run by the postgres binary as a non-root user (nobody when the tests run
// as root), with a random password. Stopped and deleted when the process exits.
//
//   auto pg = dovrel::test::PostgresServer::shared();
//   ASSERT_TRUE(pg) << pg.error();
//   auto db = Connection::connect(ConnectOptions::from_string((*pg)->connection_string("PostgreSQL Unicode")));

#include "runtime/result.h"

#include <string>
#include <sys/types.h>

namespace dovrel::test {

class PostgresServer {
public:
    // The process's cluster, started on the first call (a second call after a failure fails at once).
    // Also installs the isolated ODBC configuration.
    static Result<PostgresServer*> shared();

    int port() const { return m_port; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    const std::string& database() const { return m_database; }
    // "Driver={<driver>};Server=127.0.0.1;Port=<port>;Database=postgres;UID=postgres;PWD=<password>",
    // or with another database of the cluster.
    std::string connection_string(const std::string& driver, const std::string& database = {}) const;
    // The same through the server's local socket (Servername names its folder).
    std::string local_connection_string(const std::string& driver) const;

    // The database going away and coming back under a running client: stops the server (a fast
    // shutdown, which ends every client's connection) and keeps the cluster; start_again runs it
    // again on the same port with the same data and password.
    dovrel::Status stop_for_now();
    dovrel::Status start_again();
    bool running() const { return m_pid > 0; }

    // A server that stops answering without closing anything (a frozen host): the postmaster and
    // every backend get SIGSTOP; thaw sends SIGCONT. Use through FrozenPostgres, which thaws on
    // every way out of the test.
    dovrel::Status freeze();
    void thaw();

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

private:
    PostgresServer() = default;
    dovrel::Status start();
    dovrel::Status start_once(int port);
    void stop_server();
    void stop();

    std::string m_base;
    std::string m_bin;
    int m_port = 0;
    std::string m_user = "postgres";
    std::string m_password;
    std::string m_database = "postgres";
    pid_t m_pid = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_drop_privileges = false;
};

// Freezes the server for its lifetime.
class FrozenPostgres {
public:
    explicit FrozenPostgres(PostgresServer& server) : m_server(server), m_frozen(server.freeze()) {}
    ~FrozenPostgres() { m_server.thaw(); }
    FrozenPostgres(const FrozenPostgres&) = delete;
    FrozenPostgres& operator=(const FrozenPostgres&) = delete;
    const dovrel::Status& frozen() const { return m_frozen; }

private:
    PostgresServer& m_server;
    dovrel::Status m_frozen;
};

} // namespace dovrel::test
