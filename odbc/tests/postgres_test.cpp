// The access layer against a real PostgreSQL 15 server through psqlodbc: connecting by string and
// by data-source name, diagnostics, the wide-character probe, spool-style prepared statements,
// transactions, and errors that arrive while rows are being fetched.

#include "odbc/connection.h"
#include "odbc/tests/socket_churn.h"
#include "testsupport/odbc_config.h"
#include "testsupport/postgres_server.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace dovrel::odbc {
namespace {

class PostgresTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        auto pg = test::PostgresServer::shared();
        ASSERT_TRUE(pg) << pg.error();
        m_server = *pg;
        m_db = connect_with("");
        ASSERT_TRUE(m_db);
    }

    std::unique_ptr<Connection> connect_with(const std::string& extra) {
        auto made = Connection::connect(ConnectOptions::from_string(m_server->connection_string(GetParam()) + extra));
        EXPECT_TRUE(made) << made.error();
        return made ? std::move(*made) : nullptr;
    }

    // A table name of this test and driver.
    std::string table(const std::string& stem) const {
        return stem + (std::string(GetParam()).find("ANSI") != std::string::npos ? "_a" : "_w");
    }

    test::PostgresServer* m_server = nullptr;
    std::unique_ptr<Connection> m_db;
};

TEST_P(PostgresTest, ConnectsAndCompletesConnectionString) {
    EXPECT_NE(m_db->connection_string().find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(m_db->run("SELECT 1, 'a'")->to_list(), "{1 a}");
}

TEST_P(PostgresTest, DataSourceFormUsesUserAndPassword) {
    const std::string dsn = table("dovrel_pg");
    test::add_odbc_data_source(dsn, GetParam(),
                               {{"Servername", "127.0.0.1"}, {"Port", std::to_string(m_server->port())},
                                {"Database", m_server->database()}});
    auto made = Connection::connect(ConnectOptions::from_dsn(dsn, m_server->user(), m_server->password()));
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ((*made)->run("SELECT current_user")->to_list(), m_server->user());
    // A wrong password is refused with the server's diagnostics behind the constructor prefix.
    auto refused = Connection::connect(ConnectOptions::from_dsn(dsn, m_server->user(), "wrong"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::regex_search(refused.error(), std::regex("^Error in constructor: [0-9A-Z]{5}/-?[0-9]+: ")))
        << refused.error();
    EXPECT_EQ(refused.error().find("wrong"), std::string::npos) << "the password must not appear in the error";
}

TEST_P(PostgresTest, NonAsciiSqlTextAndColumnNames) {
    auto st = m_db->make_statement("umlaut", "SELECT '\xc3\xa4\xf0\x9f\x98\x80' AS \"gr\xc3\xbc\xc3\x9f" "e\"");
    ASSERT_TRUE(st) << st.error();
    ASSERT_TRUE((*st)->execute());
    EXPECT_EQ((*st)->column_names().value(), std::vector<std::string>{"gr\xc3\xbc\xc3\x9f" "e"});
    auto row = (*st)->fetch();
    ASSERT_TRUE(row && *row) << row.error();
    EXPECT_EQ((**row)[0].data, "\xc3\xa4\xf0\x9f\x98\x80");
}

TEST_P(PostgresTest, SyntaxErrorDiagnostics) {
    auto bad = m_db->run("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(std::regex_search(bad.error(), std::regex("^42601/-?[0-9]+: .*syntax error"))) << bad.error();
    // The direct statement stays usable.
    EXPECT_EQ(m_db->run("SELECT 2")->to_list(), "2");
}

// The probe that decides the SQL action's parameter types: the ANSI driver takes a wide binding
// and fails it only when the statement runs.
TEST_P(PostgresTest, WideParameterProbe) {
    auto probe = m_db->run("select ? as result", {{"WVARCHAR", "=1="}});
    if (std::string(GetParam()).find("ANSI") != std::string::npos) {
        ASSERT_FALSE(probe);
        auto narrow = m_db->run("select ? as result", {{"VARCHAR", "=1="}});
        ASSERT_TRUE(narrow) << narrow.error();
        EXPECT_EQ(narrow->to_list(), "=1=");
    } else {
        ASSERT_TRUE(probe) << probe.error();
        EXPECT_EQ(probe->to_list(), "=1=");
    }
}

TEST_P(PostgresTest, SpoolStyleStatementsTakeDescribedTypes) {
    const std::string spool = table("outgoingsms");
    ASSERT_TRUE(m_db->run("DROP TABLE IF EXISTS " + spool));
    ASSERT_TRUE(m_db->run("CREATE TABLE " + spool +
                          " (MsgID SERIAL PRIMARY KEY, MsgText TEXT, MsgTarget VARCHAR(40), MsgStatus INTEGER)"));
    ASSERT_TRUE(m_db->run("INSERT INTO " + spool + " (MsgText, MsgTarget, MsgStatus) VALUES "
                          "('one', '+111', 0), ('two', '+222', 0), ('done', '+333', 1)"));
    auto ready = m_db->make_statement("dbSpoolerReadyToSend",
                                      "SELECT MsgID,MsgText,MsgTarget FROM " + spool + " WHERE MsgStatus=0 ORDER BY MsgID");
    ASSERT_TRUE(ready) << ready.error();
    auto set_state = m_db->make_statement("dbSpoolerSetState", "UPDATE " + spool + " SET MsgStatus=? WHERE MsgID=?");
    ASSERT_TRUE(set_state) << set_state.error();
    std::vector<std::string> keys;
    ASSERT_TRUE((*ready)->each_row({}, [&](const Row& row) {
        keys.push_back(row[0].data);
        return ok_status();
    }));
    ASSERT_EQ(keys.size(), 2u);
    // Untyped text values against integer columns: the driver describes the markers.
    for (const std::string& key : keys) {
        auto updated = (*set_state)->run({std::string("1"), key});
        ASSERT_TRUE(updated) << updated.error();
        EXPECT_EQ(updated->to_list(), "1");
    }
    EXPECT_EQ((*ready)->run()->to_list(), "");
    EXPECT_EQ((*set_state)->run({std::string("1")}).error(), "Wrong number of parameters: 2 needed, 1 given.");
}

TEST_P(PostgresTest, Transactions) {
    const std::string t = table("tx");
    ASSERT_TRUE(m_db->run("DROP TABLE IF EXISTS " + t));
    ASSERT_TRUE(m_db->run("CREATE TABLE " + t + " (a INTEGER)"));
    ASSERT_EQ(m_db->set("autocommit", "off").value(), "0");
    EXPECT_EQ(m_db->get("autocommit").value(), "0");
    ASSERT_TRUE(m_db->run("INSERT INTO " + t + " VALUES (1)"));
    ASSERT_TRUE(m_db->rollback());
    ASSERT_TRUE(m_db->run("INSERT INTO " + t + " VALUES (2)"));
    ASSERT_TRUE(m_db->commit());
    ASSERT_TRUE(m_db->set("autocommit", "on"));
    EXPECT_EQ(m_db->run("SELECT a FROM " + t)->to_list(), "2");
    auto level = m_db->get("transactionisolationlevel");
    ASSERT_TRUE(level) << level.error();
    EXPECT_EQ(*level, "readcommitted");
}

// Guards against rows read before a failure being returned as if the result were complete.
TEST_P(PostgresTest, ErrorWhileFetchingIsAnError) {
    // Fetching through a cursor two rows at a time makes the division by zero arrive mid-result.
    auto cursor = connect_with(";UseDeclareFetch=1;Fetch=2");
    ASSERT_TRUE(cursor);
    auto rows = cursor->run("SELECT 10 / (3 - x) FROM generate_series(1, 5) AS x");
    ASSERT_FALSE(rows) << rows->to_list();
    EXPECT_EQ(rows.error().rfind("22012/", 0), 0u) << rows.error();
    std::vector<std::string> seen;
    Status each = cursor->each_row("SELECT 10 / (3 - x) FROM generate_series(1, 5) AS x", {}, [&](const Row& row) {
        seen.push_back(row[0].data);
        return ok_status();
    });
    ASSERT_FALSE(each);
    EXPECT_EQ(each.error().rfind("22012/", 0), 0u) << each.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "10"}));
}

// A batch fails as a whole when a later statement fails; a good batch gives its first result.
TEST_P(PostgresTest, FailureInLaterStatementOfBatchIsAnError) {
    auto batch = m_db->run("SELECT 1; SELECT 1/0");
    ASSERT_FALSE(batch) << batch->to_list();
    EXPECT_EQ(batch.error().rfind("22012/", 0), 0u) << batch.error();
    auto both = m_db->run("SELECT 1; SELECT 2");
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->to_list(), "1");
}

TEST_P(PostgresTest, WarningsAreKeptOnceForLastMessages) {
    auto notice = m_db->run("DO $$ BEGIN RAISE WARNING 'careful'; END $$");
    ASSERT_TRUE(notice) << notice.error();
    const auto first = m_db->take_last_messages();
    EXPECT_TRUE(m_db->take_last_messages().empty());
    if (first.empty()) GTEST_SKIP() << "driver passes no server warnings";
    EXPECT_NE(first.front().message.find("careful"), std::string::npos);
}

// Guards against a server that stops answering in the middle of a statement holding the caller for
// good (it answers no cancel either): past the time limit the connection is cut, the statement fails
// as a lost connection does, and the next connection works once the server answers again.
TEST_P(PostgresTest, StatementTimeLimitCutsAFrozenServer) {
    std::promise<void> connected;
    std::promise<void> frozen;
    // The statement runs on a thread of its own (a connection belongs to the thread that made it),
    // so that the test ends, thawing the server, even if the statement never returns.
    auto statement = std::async(std::launch::async, [&]() -> std::pair<std::string, bool> {
        auto options = ConnectOptions::from_string(m_server->connection_string(GetParam()));
        options.statement_time_limit = std::chrono::seconds(2);
        auto db = Connection::connect(options);
        const bool ready = db && (*db)->run("SELECT 1");
        connected.set_value();
        if (!ready) return {db ? "no statement before the freeze" : "connect: " + db.error(), false};
        frozen.get_future().wait();
        auto ran = (*db)->run("SELECT 2");
        return {ran ? std::string("ran") : ran.error(), (*db)->cut_by_time_limit()};
    });
    connected.get_future().wait();
    {
        test::FrozenPostgres freeze(*m_server);
        frozen.set_value();
        ASSERT_TRUE(freeze.frozen()) << freeze.frozen().error();
        ASSERT_EQ(statement.wait_for(std::chrono::seconds(120)), std::future_status::ready)
            << "the statement on the frozen server never ended";
    }
    const auto [outcome, cut] = statement.get();
    EXPECT_EQ(outcome.rfind("08S01/0: statement time limit of 2 s exceeded, connection dropped", 0), 0u) << outcome;
    EXPECT_TRUE(cut);
    auto again = connect_with("");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->run("SELECT 3"));
}

// Guards against a network connection made while another thread connects sockets running without its
// time limit (it found several new sockets and took none) or cutting the other thread's socket: its
// own socket is the one it connected to the server, by connection string and by data-source name,
// while the other thread connects local sockets, or TCP ones on loopback and accepts their clients.
TEST_P(PostgresTest, StatementTimeLimitFindsItsSocketWhileAnotherThreadConnects) {
    const std::string dsn = table("dovrel_pg_limit");
    test::add_odbc_data_source(dsn, GetParam(),
                               {{"Servername", "127.0.0.1"}, {"Port", std::to_string(m_server->port())},
                                {"Database", m_server->database()}});
    auto by_string = ConnectOptions::from_string(m_server->connection_string(GetParam()));
    auto by_dsn = ConnectOptions::from_dsn(dsn, m_server->user(), m_server->password());
    for (const auto kind : {test::SocketChurn::Kind::local, test::SocketChurn::Kind::tcp})
    for (ConnectOptions options : {by_string, by_dsn}) {
        SCOPED_TRACE(options.connection + (kind == test::SocketChurn::Kind::tcp ? " (tcp churn)" : " (local churn)"));
        options.statement_time_limit = std::chrono::seconds(1);
        Result<std::unique_ptr<Connection>> made = make_error("not connected");
        bool checked = false;
        // The other thread must connect while this one does: a round where it did not is made again.
        for (int round = 0; round < 5 && !checked; ++round) {
            test::SocketChurn churn(std::chrono::microseconds(400), kind);
            ASSERT_TRUE(churn.wait_for_first(std::chrono::seconds(5)));
            const int before = churn.connected_so_far();
            made = Connection::connect(options);
            const bool raced = churn.connected_so_far() > before;
            churn.stop();
            ASSERT_TRUE(made) << made.error();
            ASSERT_FALSE(churn.failed());
            if (!raced) continue;
            EXPECT_FALSE((*made)->time_limit_unenforced());
            auto slept = (*made)->run("SELECT pg_sleep(20)");
            ASSERT_FALSE(slept) << "the statement ran past its limit";
            EXPECT_EQ(slept.error().rfind("08S01/0: statement time limit of 1 s exceeded, connection dropped", 0), 0u)
                << slept.error();
            EXPECT_TRUE((*made)->cut_by_time_limit());
            EXPECT_EQ(churn.broken(), 0) << "of " << churn.connected();
            checked = true;
        }
        EXPECT_TRUE(checked) << "the other thread never connected during the connect";
    }
}

// Guards against a connection through the server's local socket, which no TCP table lists, taking a
// TCP socket of another thread on loopback for its own (an outgoing one or a client its listener
// accepted) and cutting it: such a connection runs without a limit, and says so.
TEST_P(PostgresTest, StatementTimeLimitThroughALocalSocketLeavesTcpSocketsOfOtherThreadsAlone) {
    auto options = ConnectOptions::from_string(m_server->local_connection_string(GetParam()));
    options.statement_time_limit = std::chrono::seconds(1);
    bool checked = false;
    for (int round = 0; round < 5 && !checked; ++round) {
        test::SocketChurn churn(std::chrono::microseconds(400), test::SocketChurn::Kind::tcp);
        ASSERT_TRUE(churn.wait_for_first(std::chrono::seconds(5)));
        const int before = churn.connected_so_far();
        auto made = Connection::connect(options);
        const bool raced = churn.connected_so_far() > before;
        ASSERT_TRUE(made) << made.error();
        if (!raced) continue;
        EXPECT_TRUE((*made)->time_limit_unenforced());
        // Past the limit, and not cut.
        auto slept = (*made)->run("SELECT pg_sleep(2)");
        EXPECT_TRUE(slept) << slept.error();
        EXPECT_FALSE((*made)->cut_by_time_limit());
        churn.stop();
        ASSERT_FALSE(churn.failed());
        EXPECT_EQ(churn.broken(), 0) << "of " << churn.connected();
        checked = true;
    }
    EXPECT_TRUE(checked) << "the other thread never connected during the connect";
}

INSTANTIATE_TEST_SUITE_P(Drivers, PostgresTest, testing::Values("PostgreSQL Unicode", "PostgreSQL ANSI"),
                         [](const auto& info) {
                             return std::string(info.param).find("ANSI") != std::string::npos ? "ansi" : "unicode";
                         });

} // namespace
} // namespace dovrel::odbc
