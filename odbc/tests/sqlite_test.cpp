// The access layer against SQLite through libsqliteodbc (in process): connecting, result shapes,
// the prepared-statement cache, named statements, transactions, diagnostics and the prompt.

#include "odbc/connection.h"
#include "odbc/tests/socket_churn.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

namespace dovrel::odbc {
namespace {

// Each test gets a database file in a scratch folder named after the running test, so no test sees
// another's rows, and a table t holding (1,'x'), (2,'y') and (3,NULL); the counts and lists the
// tests expect, such as "1 2 3" or a count of 3, rest on these three rows.
class SqliteTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        m_path = dir + "/test.db";
        auto made = Connection::connect(ConnectOptions::from_string(test::sqlite_connection_string(m_path)));
        ASSERT_TRUE(made) << made.error();
        m_db = std::move(*made);
        // A fatal assertion in SetUp skips the test body, so no test runs against a half-made
        // table.
        ASSERT_TRUE(m_db->run("CREATE TABLE t (a INTEGER, b TEXT)"));
        ASSERT_TRUE(m_db->run("INSERT INTO t VALUES (1,'x'),(2,'y'),(3,NULL)"));
    }

    // Runs sql and returns its result in list form; a failed run records a non-fatal failure with
    // the error text and returns "<error>", so the caller's comparison fails too and the test goes
    // on to its next check.
    std::string list(const std::string& sql, const std::vector<Param>& params = {}) {
        auto result = m_db->run(sql, params);
        EXPECT_TRUE(result) << result.error();
        return result ? result->to_list() : "<error>";
    }

    std::string m_path;
    std::unique_ptr<Connection> m_db;
};

// The list forms: one column gives values separated by spaces, several columns give braced rows
// with NULL as {}, no rows gives an empty string, and a statement without a result set gives its
// affected row count.
TEST_F(SqliteTest, ResultShapes) {
    EXPECT_EQ(list("SELECT a FROM t ORDER BY a"), "1 2 3");
    EXPECT_EQ(list("SELECT a, b FROM t ORDER BY a"), "{1 x} {2 y} {3 {}}");
    EXPECT_EQ(list("SELECT a FROM t WHERE a > 10"), "");
    // Only rows 1 and 2 have a < 3, hence "2".
    EXPECT_EQ(list("UPDATE t SET b='z' WHERE a < 3"), "2");
    auto rows = m_db->run("SELECT b FROM t WHERE a = 3");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    // NULL is told by the cell's null flag, not by its data.
    EXPECT_TRUE(rows->rows[0][0].null);
}

TEST_F(SqliteTest, ParametersAreBoundNotPasted) {
    // A quote in a value reaches the database unchanged.
    ASSERT_TRUE(m_db->run("INSERT INTO t VALUES (?, ?)", {{"INTEGER", "4"}, {"", "it's \"quoted\"; DROP TABLE t"}}));
    // The value bound without a type name still finds row 4, and the count of 4 (three rows plus
    // this one) shows the table was not dropped.
    EXPECT_EQ(list("SELECT b FROM t WHERE a = ?", {{"", "4"}}), "{it's \"quoted\"; DROP TABLE t}");
    EXPECT_EQ(list("SELECT count(*) FROM t"), "4");
}

TEST_F(SqliteTest, UnknownParameterTypeName) {
    // A type name outside the known set fails the whole run through a dictionary lookup; the next
    // run, with an empty type name, shows the connection is still usable.
    EXPECT_EQ(m_db->run("SELECT ?", {{"NOSUCHTYPE", "x"}}).error(), "key \"NOSUCHTYPE\" not known in dictionary");
    EXPECT_EQ(list("SELECT ?", {{"", "ok"}}), "ok");
}

TEST_F(SqliteTest, ErrorsCarryDiagnosticsAndStatementStaysUsable) {
    auto bad = m_db->run("SELECT nosuchcolumn FROM t");
    ASSERT_FALSE(bad);
    // "<SQLSTATE>/<native>: <message>"
    EXPECT_TRUE(std::regex_search(bad.error(), std::regex("^[0-9A-Z]{5}/-?[0-9]+: .*nosuchcolumn")))
        << bad.error();
    // The failed statement leaves the direct statement able to run the next SQL.
    EXPECT_EQ(list("SELECT a FROM t WHERE a = 1"), "1");
}

TEST_F(SqliteTest, PreparedStatementNeedsExactParameterCount) {
    auto st = m_db->make_statement("two", "SELECT a FROM t WHERE a = ? OR a = ?");
    ASSERT_TRUE(st) << st.error();
    // The count of values is checked against the two placeholders before anything runs, so three
    // values fail with the message below.
    auto wrong = (*st)->run({"1", "2", "3"});
    EXPECT_EQ(wrong.error(), "Wrong number of parameters: 2 needed, 3 given.");
    auto right = (*st)->run({"1", "3"});
    ASSERT_TRUE(right) << right.error();
    // Values 1 and 3 match rows a=1 and a=3, in that order.
    EXPECT_EQ(right->to_list(), "1 3");
}

TEST_F(SqliteTest, PreparedCacheKeepsMostRecentlyCreated) {
    // Trace with room for two: SELECT 1 and SELECT 2 are created, SELECT 1 is a hit, SELECT 3 is
    // created and pushes out the oldest created, SELECT 1, although it was just used.
    ASSERT_TRUE(m_db->set("preparedsqlcachesize", "2"));
    for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 1", "SELECT 3"}) ASSERT_TRUE(m_db->run(sql));
    // A's statement goes although it was used second to last: a hit does not count as recent.
    EXPECT_EQ(m_db->cached_sql(), (std::vector<std::string>{"SELECT 2", "SELECT 3"}));
    // Same text with other types is another statement.
    ASSERT_TRUE(m_db->run("SELECT ?", {{"VARCHAR", "a"}}));
    // The same text typed INTEGER instead of VARCHAR makes a second entry, and the two entries
    // push out both SELECT 2 and SELECT 3.
    ASSERT_TRUE(m_db->run("SELECT ?", {{"INTEGER", "1"}}));
    EXPECT_EQ(m_db->cached_sql(), (std::vector<std::string>{"SELECT ?", "SELECT ?"}));
}

TEST_F(SqliteTest, NamedStatements) {
    // A second creation under this name fails and keeps the first statement.
    auto first = m_db->make_statement("dbSpoolerSetState", "UPDATE t SET b=? WHERE a=?");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(m_db->make_statement("dbSpoolerSetState", "SELECT 1").error(),
              "command \"::dbSpoolerSetState\" already exists");
    auto again = m_db->statement("dbSpoolerSetState");
    ASSERT_TRUE(again);
    // "sent" binds to b and "2" to a; one row changes, so the list is "1".
    auto updated = (*again)->run({"sent", "2"});
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->to_list(), "1");
    // After the drop, both the lookup and a second drop fail.
    ASSERT_TRUE(m_db->drop_statement("dbSpoolerSetState"));
    EXPECT_EQ(m_db->statement("dbSpoolerSetState").error(), "invalid command name \"dbSpoolerSetState\"");
    EXPECT_FALSE(m_db->drop_statement("dbSpoolerSetState"));
    // Preparing against a table that does not exist fails at creation, with the prefix every
    // creation failure carries.
    auto bad = m_db->make_statement("broken", "SELECT * FROM nosuchtable");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("Error in constructor: ", 0), 0u) << bad.error();
    // A failed creation leaves no name behind.
    EXPECT_TRUE(m_db->make_statement("broken", "SELECT 1"));
}

TEST_F(SqliteTest, FetchRowByRowWithColumnNames) {
    auto st = m_db->make_statement("settings", "SELECT a AS first, b AS second FROM t ORDER BY a");
    ASSERT_TRUE(st);
    // The statement must be executed before its column names and rows can be read; the names come
    // from the AS aliases.
    ASSERT_TRUE((*st)->execute());
    auto names = (*st)->column_names();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"first", "second"}));
    int rows = 0;
    for (;;) {
        // fetch returns an error, a row, or an empty optional once the rows are exhausted, which
        // ends the loop after the three rows of t.
        auto row = (*st)->fetch();
        ASSERT_TRUE(row) << row.error();
        if (!*row) break;
        ++rows;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(SqliteTest, EachRowCallsOncePerRowAndStopsOnError) {
    std::vector<std::string> seen;
    // The handler sees the rows in query order; row_list renders a row like to_list, NULL as {}.
    ASSERT_TRUE(m_db->each_row("SELECT a, b FROM t ORDER BY a", {}, [&](const Row& row) {
        seen.push_back(QueryResult::row_list(row));
        return ok_status();
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"1 x", "2 y", "3 {}"}));
    int calls = 0;
    // A handler error stops the iteration after the first row, and each_row returns that same
    // error.
    Status stopped = m_db->each_row("SELECT a FROM t", {}, [&](const Row&) -> Status {
        ++calls;
        return make_error("handler failed");
    });
    EXPECT_EQ(stopped.error(), "handler failed");
    EXPECT_EQ(calls, 1);
    // The stopped query leaves the connection usable and the table unchanged.
    EXPECT_EQ(list("SELECT count(*) FROM t"), "3");
}

// Guards against a mid-result failure coming back as a short list of rows reported as success.
TEST_F(SqliteTest, FetchErrorMidResultIsAnError) {
    // abs of the smallest 64-bit integer has no 64-bit result, so SQLite raises an integer
    // overflow, but only on row a=3, which ORDER BY puts last; rows 1 and 2 have already been
    // fetched when it fails, and the message printed on a wrong success is that short list.
    auto rows = m_db->run("SELECT CASE WHEN a = 3 THEN abs(-9223372036854775807 - 1) ELSE a END FROM t ORDER BY a");
    ASSERT_FALSE(rows) << rows->to_list();
    EXPECT_NE(rows.error().find("overflow"), std::string::npos) << rows.error();
}

TEST_F(SqliteTest, CatalogFunctionNamesRunCatalogQueries) {
    // These bare words run the matching catalog queries instead of SQL; the column positions
    // follow the standard catalog result layouts.
    auto tables = m_db->run("tables");
    ASSERT_TRUE(tables) << tables.error();
    ASSERT_EQ(tables->rows.size(), 1u);
    EXPECT_EQ(tables->rows[0][2].data, "t"); // TABLE_NAME
    // Arguments come as words: the table t, then the option -column with the value b, narrowing
    // the result to one row.
    auto columns = m_db->run("columns", {{"", "t"}, {"", "-column"}, {"", "b"}});
    ASSERT_TRUE(columns) << columns.error();
    ASSERT_EQ(columns->rows.size(), 1u);
    EXPECT_EQ(columns->rows[0][3].data, "b"); // COLUMN_NAME
    auto types = m_db->run("typeinfo", {{"", "integer"}});
    ASSERT_TRUE(types) << types.error();
    EXPECT_FALSE(types->rows.empty());
    // rowid without its table argument fails with its own message, and an unknown type name fails
    // through the same lookup as an unknown parameter type.
    EXPECT_EQ(m_db->run("rowid").error(), "rowid: a first argument is required");
    EXPECT_EQ(m_db->run("typeinfo", {{"", "NOSUCH"}}).error(), "key \"NOSUCH\" not known in dictionary");
    // The direct statement runs ordinary SQL again afterwards.
    EXPECT_EQ(list("SELECT count(*) FROM t"), "3");
}

TEST_F(SqliteTest, TransactionsAndAttributes) {
    EXPECT_EQ(m_db->get("autocommit").value(), "1");
    // Setting returns the resulting value, so "off" reads back as "0".
    ASSERT_EQ(m_db->set("autocommit", "off").value(), "0");
    ASSERT_TRUE(m_db->run("INSERT INTO t VALUES (10, 'gone')"));
    // With autocommit off, row 10 is rolled back and row 11 committed, so only 11 is at least 10.
    ASSERT_TRUE(m_db->rollback());
    ASSERT_TRUE(m_db->run("INSERT INTO t VALUES (11, 'kept')"));
    ASSERT_TRUE(m_db->commit());
    EXPECT_EQ(list("SELECT a FROM t WHERE a >= 10"), "11");
    // A value outside cursortype's known set fails through the dictionary lookup, and an unknown
    // attribute name fails too.
    EXPECT_EQ(m_db->set("cursortype", "1").error(), "key \"1\" not known in dictionary");
    EXPECT_FALSE(m_db->set("nosuch", "1"));
}

// What happens to the database file while a connection has it open.
struct FileChangeRow {
    const char* name;
    // Applied to the open connection's database path while the connection stays open.
    std::function<void(const std::string& path)> change;
    // Whether the connection must report its file as replaced after the change.
    bool replaced;
};

// Makes gtest name a row by its name in test names and failure messages.
void PrintTo(const FileChangeRow& row, std::ostream* os) { *os << row.name; }

// Opens a second connection of its own to path, creating the file if it is not there, adds the
// table if missing and inserts rows; the connection closes when db leaves scope, and a failed
// ASSERT returns only from this helper.
void make_database(const std::string& path, const std::string& rows) {
    auto db = Connection::connect(ConnectOptions::from_string(test::sqlite_connection_string(path)));
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->run("CREATE TABLE IF NOT EXISTS t (a INTEGER, b TEXT)"));
    ASSERT_TRUE((*db)->run("INSERT INTO t (a) VALUES " + rows));
}

// Reuses SqliteTest's SetUp, so each row starts with a connection to a file holding the three
// rows.
class DatabaseFileChange : public SqliteTest, public testing::WithParamInterface<FileChangeRow> {};

// Guards against a connection left on a replaced file unnoticed: it still answers there (SELECT 1
// works, the old rows are read), so only the file's identity tells.
TEST_P(DatabaseFileChange, IsNoticedOnlyWhenTheFileIsAnotherOne) {
    ASSERT_TRUE(m_db->database_file().file_backed());
    EXPECT_EQ(m_db->database_file().path(), m_path);
    EXPECT_FALSE(m_db->database_file_replaced());
    GetParam().change(m_path);
    EXPECT_EQ(m_db->database_file_replaced(), GetParam().replaced);
    EXPECT_EQ(list("SELECT 1"), "1");
    if (GetParam().replaced) {
        // The replaced connection still counts the old file's three rows, not the single row (7)
        // of the new file at its path.
        EXPECT_EQ(list("SELECT count(*) FROM t"), "3");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DatabaseFileChange,
    testing::Values(FileChangeRow{"WrittenByAnotherConnection", [](const std::string& path) { make_database(path, "(7)"); },
                                  false},
                    FileChangeRow{"DeletedAndCreatedAgain",
                                  [](const std::string& path) {
                                      std::filesystem::remove(path);
                                      make_database(path, "(7)");
                                  },
                                  true},
                    FileChangeRow{"RenamedOver",
                                  [](const std::string& path) {
                                      make_database(path + ".new", "(7)");
                                      // The rename puts another file at the path while the
                                      // connection keeps the one it opened.
                                      std::filesystem::rename(path + ".new", path);
                                  },
                                  true},
                    FileChangeRow{"Deleted", [](const std::string& path) { std::filesystem::remove(path); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A database that is no file (in memory) and a relative path (taken against the current folder).
TEST(SqliteConnect, DatabaseFileOfMemoryAndRelativePaths) {
    // These tests have no fixture, so each installs the ODBC configuration before connecting.
    test::install_odbc_config();
    auto memory = Connection::connect(ConnectOptions::from_string(test::sqlite_connection_string(":memory:")));
    ASSERT_TRUE(memory) << memory.error();
    EXPECT_FALSE((*memory)->database_file().file_backed());
    EXPECT_FALSE((*memory)->database_file_replaced());

    const std::string dir = test::make_scratch_subdir("relative_db");
    const auto before = std::filesystem::current_path();
    // The folder is changed only around the connect and restored before any ASSERT, whose early
    // return would otherwise leave the process in dir.
    std::filesystem::current_path(dir);
    auto relative = Connection::connect(ConnectOptions::from_string(test::sqlite_connection_string("here.db")));
    std::filesystem::current_path(before);
    ASSERT_TRUE(relative) << relative.error();
    // The path is resolved when connecting, against the folder current then, and stays absolute
    // after the folder is restored.
    EXPECT_EQ((*relative)->database_file().path(), (std::filesystem::path(dir) / "here.db").string());
    EXPECT_FALSE((*relative)->database_file_replaced());
}

TEST(SqliteConnect, FailureTextAndDsnForms) {
    test::install_odbc_config();
    // A bare name is a data-source name: "nosuchdsn" is looked up as "DSN=nosuchdsn".
    auto bad = Connection::connect(ConnectOptions::from_string("nosuchdsn"));
    ASSERT_FALSE(bad);
    // IM002 is the standard ODBC state for a data source that is not found.
    EXPECT_EQ(bad.error().rfind("Error in constructor: IM002/0: ", 0), 0u) << bad.error();
    auto no_driver = Connection::connect(ConnectOptions::from_string("Driver=NoSuchDriver;Database=x"));
    ASSERT_FALSE(no_driver);
    EXPECT_EQ(no_driver.error().rfind("Error in constructor: ", 0), 0u) << no_driver.error();

    const std::string db = test::make_scratch_subdir("dsn") + "/dsn.db";
    // Registers a data source that uses the SQLite3 driver with its Database pointing at the
    // scratch file.
    test::add_odbc_data_source("dovrel_sqlite", "SQLite3", {{"Database", db}});
    // A bare name is a data-source name.
    auto by_name = Connection::connect(ConnectOptions::from_string("dovrel_sqlite"));
    ASSERT_TRUE(by_name) << by_name.error();
    EXPECT_NE((*by_name)->connection_string().find("DSN=dovrel_sqlite"), std::string::npos);
    ASSERT_TRUE((*by_name)->run("CREATE TABLE d (x)"));
    // The second connection, named as a data source, sees table d made through the first, still
    // empty.
    auto by_dsn = Connection::connect(ConnectOptions::from_dsn("dovrel_sqlite"));
    ASSERT_TRUE(by_dsn) << by_dsn.error();
    EXPECT_EQ((*by_dsn)->run("SELECT count(*) FROM d")->to_list(), "0");
}

TEST(SqliteConnect, DriverAndDataSourceLists) {
    test::install_odbc_config();
    test::add_odbc_data_source("dovrel_listed", "SQLite3", {{"Database", "/nonexistent"}});
    auto env = Environment::thread_default();
    ASSERT_TRUE(env);
    auto drivers = (*env)->drivers();
    ASSERT_TRUE(drivers) << drivers.error();
    bool sqlite = false;
    for (const DriverInfo& driver : *drivers) {
        // Only the SQLite3 entry is checked: it must list a "Driver=" attribute.
        if (driver.description != "SQLite3") continue;
        sqlite = true;
        EXPECT_NE(std::find_if(driver.attributes.begin(), driver.attributes.end(),
                               [](const std::string& a) { return a.rfind("Driver=", 0) == 0; }),
                  driver.attributes.end());
    }
    EXPECT_TRUE(sqlite);
    // The user-scope data sources must include the one just added.
    auto sources = (*env)->data_sources(DataSourceScope::user);
    ASSERT_TRUE(sources) << sources.error();
    EXPECT_NE(std::find_if(sources->begin(), sources->end(),
                           [](const DataSourceInfo& s) { return s.name == "dovrel_listed"; }),
              sources->end());
}

// Stands in for the connection dialog: it answers with a fixed connection string, or with nothing
// to cancel, and records the mode it was asked in.
class ScriptedPrompt : public ConnectionPrompt {
public:
    explicit ScriptedPrompt(std::optional<std::string> answer) : m_answer(std::move(answer)) {}
    std::optional<std::string> ask(PromptMode mode, const Environment&) override {
        m_mode = mode;
        return m_answer;
    }
    std::optional<std::string> m_answer;
    std::optional<PromptMode> m_mode;
};

TEST(SqliteConnect, PromptForm) {
    const std::string db = test::make_scratch_subdir("prompt") + "/p.db";
    // "?" asks for the dialog instead of naming a data source.
    auto options = ConnectOptions::from_string("?");
    // No dialog (the service's DB thread): "?" cannot connect.
    auto headless = Connection::connect(options);
    ASSERT_FALSE(headless);
    EXPECT_EQ(headless.error().rfind("Error in constructor: ", 0), 0u);

    ScriptedPrompt answered(test::sqlite_connection_string(db));
    options.prompter = &answered;
    // With the prompter set in complete mode, its answer is the SQLite connection string, which
    // the made connection then reports.
    options.prompt = PromptMode::complete;
    auto made = Connection::connect(options);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(answered.m_mode, PromptMode::complete);
    EXPECT_NE((*made)->connection_string().find("p.db"), std::string::npos);

    // Cancelling the dialog makes no connection.
    ScriptedPrompt cancelled(std::nullopt);
    options.prompter = &cancelled;
    // The cancelling prompter yields no connection and the error below.
    auto none = Connection::connect(options);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Error in constructor: connection dialog cancelled");
}

TEST(SqliteThreads, ConnectionRefusesOtherThreads) {
    const std::string db = test::make_scratch_subdir("threads") + "/t.db";
    auto made = Connection::connect(ConnectOptions::from_string(test::sqlite_connection_string(db)));
    ASSERT_TRUE(made);
    std::string error;
    // The connection belongs to the thread that made it; the other thread gets an error instead of
    // running the statement, and is joined before the error is read.
    std::thread([&] { error = (*made)->run("SELECT 1").error(); }).join();
    EXPECT_EQ(error, "connection used from another thread");
}

// Guards against the statement time limit of a database file cutting a socket of another thread: a
// connection made while another thread connected a socket took that socket for its own, and a
// statement past the limit shut it down. A database inside the process has no socket; its
// statements are not limited and run to their end. The churn's pace varies from round to round, so
// that some round sees exactly one of its sockets appear during a connect; every other round's are
// TCP sockets on loopback (an outgoing connect and the client a listener accepted).
TEST(SqliteTimeLimit, LeavesTheSocketsOfOtherThreadsAlone) {
    const std::string db = test::make_scratch_subdir("time_limit") + "/t.db";
    for (int round = 0; round < 20; ++round) {
        // Even rounds use local-domain sockets, odd rounds TCP on loopback.
        const auto kind = round % 2 ? test::SocketChurn::Kind::tcp : test::SocketChurn::Kind::local;
        SCOPED_TRACE("round " + std::to_string(round) + (round % 2 ? " (tcp)" : " (local)"));
        // The interval is 100, 200, 400, 800 or 1600 µs, cycling every five rounds; as the kind
        // alternates each round, every pace meets both kinds within the first ten rounds.
        test::SocketChurn churn(std::chrono::microseconds(100 << (round % 5)), kind);
        auto options = ConnectOptions::from_string(test::sqlite_connection_string(db));
        // 5 ms, a tenth of the recursive query's work below.
        options.statement_time_limit = std::chrono::milliseconds(5);
        auto made = Connection::connect(options);
        // Stopped right after the connect, so only sockets made while connecting count; they stay
        // open for the send check.
        churn.stop();
        ASSERT_TRUE(made) << made.error();
        // A failed churn made no sockets, and its round would check nothing.
        ASSERT_FALSE(churn.failed());
        // Some 50 ms of work, ten times the limit.
        auto counted = (*made)->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
                                    "SELECT count(*) FROM c");
        ASSERT_TRUE(counted) << counted.error();
        EXPECT_EQ(counted->to_list(), "200000");
        // The statement ran to its end: it was not cut and the limit is not reported as
        // unenforced.
        EXPECT_FALSE((*made)->cut_by_time_limit());
        EXPECT_FALSE((*made)->time_limit_unenforced());
        // Counts the open sockets that can no longer send; the number still connected is shown
        // beside it on failure.
        EXPECT_EQ(churn.broken(), 0) << "of " << churn.connected();
    }
}

} // namespace
} // namespace dovrel::odbc
