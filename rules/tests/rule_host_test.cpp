/*
 * Tests RuleHost loading rule files through read_dvr together with a DatabaseSession, using a fake
 * database state and load hooks that only record their names in m_calls. The session's clock reads
 * m_now, so tests move time by hand to exercise the reconnect back-off. Cases check the order of
 * load steps, which port names are accepted, connect retries and notices, file: connections mapped
 * to the SQLite3 driver, damaged files, re-reads and shutdown, and recovery from a lost connection
 * or a read-only database file. DBSPOOL lines are compared without their topic.
 */
#include "engine_fixture.h"
#include "fake_database.h"

#include "rules/file_connection.h"
#include "rules/rule_file.h"
#include "rules/rule_host.h"
#include "testsupport/scratch_env.h"

#include <QDir>

#include <algorithm>

namespace dovrel::rules {
namespace {

using test::make_action;
using test::make_message;
using Lines = std::vector<std::string>;

class RuleHostTest : public test::EngineFixture {
protected:
    // Each hook appends its name to m_calls so tests can check which load steps ran and in what
    // order. start_ftp_mirror always fails, so its error shows in the log, while start_smtp_server
    // succeeds.
    RuleHostTest() {
        RuleLoadHooks hooks;
        hooks.reset_db_settings = [this] { m_calls.push_back("reset_db_settings"); };
        hooks.cancel_spool_timers = [this] { m_calls.push_back("cancel_spool_timers"); };
        hooks.stop_smtp_server = [this] { m_calls.push_back("stop_smtp"); };
        hooks.stop_ftp_mirror = [this] { m_calls.push_back("stop_ftp"); };
        hooks.start_ftp_mirror = [this](const tcl::DictEntries&) -> Status {
            m_calls.push_back("start_ftp");
            return make_error("ftp host unknown");
        };
        hooks.start_smtp_server = [this](const tcl::DictEntries&) -> Status {
            m_calls.push_back("start_smtp");
            return ok_status();
        };
        hooks.before_disconnect = [this] { m_calls.push_back("before_disconnect"); };
        hooks.database_connected = [this](RuleDatabase&) { m_calls.push_back("database_connected"); };
        hooks.start_spools = [this] { m_calls.push_back("start_spools"); };
        hooks.load_plugins = [this](const tcl::DictEntries&) { m_calls.push_back("load_plugins"); };
        // m_now starts at the clock's epoch and moves only when a test advances it, so each
        // back-off wait is exact.
        m_session = std::make_unique<DatabaseSession>(test::fake_connector(m_db), m_engine->log_fn(),
                                                      [this] { return m_now; });
        m_host = std::make_unique<RuleHost>(*m_engine, *m_session, m_engine->log_fn(), hooks);
    }

    // Stores each action as its list record through fio_write with no key argument and returns the
    // path. A failed write is reported through EXPECT, but the path is returned anyway.
    std::string write_rules(const std::string& name, const std::string& connection,
                            const std::vector<ActionRecord>& actions) {
        std::string path = m_dir + "/" + name;
        std::vector<std::string> records;
        for (const auto& a : actions) records.push_back(a.to_list());
        EXPECT_TRUE(fio_write(path, connection, records).ok());
        return path;
    }

    // Keeps only lines that start with "DBSPOOL|" (rfind at position 0 tests just the prefix) and
    // strips those 8 characters.
    std::vector<std::string> dbspool_lines() const {
        std::vector<std::string> out;
        for (const auto& line : m_lines) {
            if (line.rfind("DBSPOOL|", 0) == 0) out.push_back(line.substr(8));
        }
        return out;
    }

    // The port configuration passed to read_dvr: port name com3, which the host reports as COM3,
    // and one plugin setting, which plugin_settings returns.
    PortConfiguration port{"com3", "9600,n,8,1,none", {{"special", "lslimit 100"}}};
    std::string m_dir = dovrel::test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<test::FakeDatabaseState> m_db = std::make_shared<test::FakeDatabaseState>();
    std::chrono::steady_clock::time_point m_now{};
    std::vector<std::string> m_calls;
    std::unique_ptr<DatabaseSession> m_session;
    std::unique_ptr<RuleHost> m_host;
};

// An sql action; only rules that hold one make the host connect to the database.
ActionRecord sql_action() { return make_action("sql", {{"edit:query", "{select 1}"}}); }

// A full load resets settings and stops the old services before the FTP mirror and SMTP server
// start. Then the database connects, the spools start, and the plugins load, in that order.
TEST_F(RuleHostTest, LoadRunsItsStepsInOrder) {
    std::string file = write_rules("a.dvr", "DSN=sms", {sql_action()});
    ASSERT_TRUE(m_host->read_dvr(file, port, "").ok());
    EXPECT_EQ(m_calls, (Lines{"reset_db_settings", "cancel_spool_timers", "stop_smtp", "stop_ftp", "start_ftp",
                              "start_smtp", "database_connected", "start_spools", "load_plugins"}));
    EXPECT_EQ(m_host->ioport(), "COM3");
    EXPECT_EQ(m_host->plugin_settings().size(), 1u);
    EXPECT_EQ(m_engine->actions().size(), 1u);
    EXPECT_TRUE(m_session->connected());
    EXPECT_EQ(m_db->connections, (Lines{"DSN=sms"}));
    EXPECT_EQ(dbspool_lines(), (Lines{"Database available"}));
    // The FTP mirror's error is logged and the load goes on.
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), "FTP-SMS-IN|ftp host unknown"), m_lines.end());
}

struct IoportRow {
    const char* name;
    const char* port_name;  // as the port's configuration gives it
    const char* ioport;     // what the rules see; "" when the name is refused
};

class RuleHostIoport : public RuleHostTest, public testing::WithParamInterface<IoportRow> {};

// The rule host takes the port names the COMM thread opens, and no others: a refused name leaves
// the ioport as it was (empty before the first load).
TEST_P(RuleHostIoport, TakesThePortNamesTheCommThreadOpens) {
    std::string file = write_rules("a.dvr", "DSN=sms", {make_action("mark")});
    port.port_name = GetParam().port_name;
    ASSERT_TRUE(m_host->read_dvr(file, port, "").ok());
    EXPECT_EQ(m_host->ioport(), GetParam().ioport);
}

// Accepted names are COM followed by 1 to 999 with no leading zero, in any case and with an
// optional trailing colon. They come out upper-cased and without the colon.
INSTANTIATE_TEST_SUITE_P(
    Names, RuleHostIoport,
    testing::Values(IoportRow{"desktop_lower_case", "com3", "COM3"}, IoportRow{"machine_upper_case", "COM12", "COM12"},
                    IoportRow{"mixed_case", "Com7", "COM7"}, IoportRow{"with_colon", "COM3:", "COM3"},
                    IoportRow{"largest", "com999", "COM999"}, IoportRow{"leading_zero_refused", "com01", ""},
                    IoportRow{"zero_refused", "COM0", ""}, IoportRow{"too_large_refused", "COM1000", ""},
                    IoportRow{"no_number_refused", "com", ""}, IoportRow{"printer_port_refused", "LPT1", ""},
                    IoportRow{"trailing_garbage_refused", "com1x", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an sql action read_dvr never tries to connect, even though a connection string is set.
TEST_F(RuleHostTest, RulesWithoutSqlNeverConnect) {
    std::string file = write_rules("a.dvr", "DSN=sms", {make_action("mark")});
    ASSERT_TRUE(m_host->read_dvr(file, port, "").ok());
    EXPECT_EQ(m_db->connect_attempts, 0);
    EXPECT_FALSE(m_session->connected());
}

// With every connect failing there are 11 attempts. Each of the first ten failures logs the error
// and a retries-left count, from 9 down to 0, and the eleventh logs the database as not available.
// The load still goes on to load_plugins.
TEST_F(RuleHostTest, UnreachableDatabaseIsTriedElevenTimes) {
    m_db->fail_connects = 100;
    std::string file = write_rules("a.dvr", "DSN=none", {sql_action()});
    ASSERT_TRUE(m_host->read_dvr(file, port, "").ok());
    EXPECT_EQ(m_db->connect_attempts, 11);
    Lines expected;
    for (int left = 9; left >= 0; --left) {
        expected.push_back("Database not connected: [unixODBC] Data source name not found");
        expected.push_back(std::to_string(left) + " retries left");
    }
    expected.push_back("Database not available: [unixODBC] Data source name not found");
    EXPECT_EQ(dbspool_lines(), expected);
    EXPECT_FALSE(m_session->connected());
    EXPECT_EQ(m_calls.back(), "load_plugins");
}

// When the fake fails the wchar probe, the one-parameter probe is the only statement run. The
// session turns its buggy_wchar workaround on and logs that after Database available.
TEST_F(RuleHostTest, WcharProbeSetsTheWorkaround) {
    m_db->fail_wchar_probe = true;
    ASSERT_TRUE(m_host->read_dvr(write_rules("a.dvr", "DSN=x", {sql_action()}), port, "").ok());
    EXPECT_TRUE(m_session->buggy_wchar());
    EXPECT_EQ(dbspool_lines(), (Lines{"Database available", "MyODBC-like wchar bug present: workaround enabled"}));
    EXPECT_EQ(m_db->statements, (Lines{"select ? as result"}));
}

// Guards against a connection that runs without its statement time limit doing so silently: it says
// so once, right after it is made, and not with each statement.
TEST_F(RuleHostTest, ConnectionNoticeIsLoggedOnceAfterConnecting) {
    m_db->connect_notice = "Database statement time limit not applied: the connection's socket is not known";
    ASSERT_TRUE(m_host->read_dvr(write_rules("a.dvr", "DSN=x", {sql_action()}), port, "").ok());
    ASSERT_TRUE(m_session->execute("select 1", {}));
    ASSERT_TRUE(m_session->execute("select 2", {}));
    // The two statements after connecting add no further notice lines.
    EXPECT_EQ(dbspool_lines(), (Lines{"Database available", m_db->connect_notice}));
}

// The relative file is resolved against the folder of the last installed file, given as the third
// argument, not the folder of the rule file being read. It is then mapped to the SQLite3 ODBC
// driver before connecting.
TEST_F(RuleHostTest, FileConnectionResolvesAgainstTheLastInstalledFile) {
    std::string file = write_rules("a.dvr", "file:data/sms.sqlite", {sql_action()});
    ASSERT_TRUE(m_host->read_dvr(file, port, "/home/u/rules/my.dvr").ok());
    EXPECT_EQ(dbspool_lines(), (Lines{"Using file /home/u/rules/data/sms.sqlite",
                                      "Mapped to ODBC: Driver=SQLite3;Database=/home/u/rules/data/sms.sqlite",
                                      "Database available"}));
}

// Guards against a damaged rule file at start leaving the SMTP server unstarted: mail to send needs no
// rules. Nothing else starts, and the next good file loads as usual.
TEST_F(RuleHostTest, DamagedRuleFileAtStartStillStartsTheSmtpServer) {
    const std::string damaged = m_dir + "/damaged.dvr";
    {
        QFile f(QString::fromStdString(damaged));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("8f1c00d2e47b9a3355ff0a01b2"));
    }
    auto st = m_host->read_dvr(damaged, port, "");
    EXPECT_EQ(st.error(), "Wrong file format or version");
    // Before any good load, only the SMTP server is stopped and started again. No other step runs
    // and no actions are installed.
    EXPECT_EQ(m_calls, (Lines{"stop_smtp", "start_smtp"}));
    EXPECT_TRUE(m_engine->actions().empty());

    // Once a file has loaded, a damaged one changes nothing at all.
    ASSERT_TRUE(m_host->read_dvr(write_rules("good.dvr", "", {make_action("mark")}), port, "").ok());
    m_calls.clear();
    // After a good load, a damaged file runs no hook and leaves the installed action in place.
    EXPECT_FALSE(m_host->read_dvr(damaged, port, "").ok());
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_engine->actions().size(), 1u);
}

TEST_F(RuleHostTest, BadRuleFileLeavesThePreviousRulesRunning) {
    // Regression: a failed re-read used to tear down the connection and the runs before failing.
    ASSERT_TRUE(m_host->read_dvr(write_rules("good.dvr", "DSN=sms", {sql_action(), make_action("delay", {{"edit:delay", "1"}}), make_action("mark")}), port, "").ok());
    m_engine->incoming_sms(make_message("x"));
    size_t pending = m_engine->pending_count();
    ASSERT_GT(pending, 0u);
    m_calls.clear();
    std::string bad = m_dir + "/bad.dvr";
    ASSERT_TRUE(fio_write(bad, "", {}).ok());
    QFile f(QString::fromStdString(bad));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is made through fio_write and then overwritten with just a first line of an unknown
    // version.
    f.write("DVRv9.99\n");
    f.close();

    auto st = m_host->read_dvr(bad, port, "");
    EXPECT_EQ(st.error(), "Wrong file format or version");
    // Nothing is torn down: no hook runs, the session stays connected, and the three actions and
    // the pending run are untouched.
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(m_session->connected());
    EXPECT_EQ(m_engine->actions().size(), 3u);
    EXPECT_EQ(m_engine->pending_count(), pending);
    // A missing file is refused just the same and leaves the connection up.
    EXPECT_FALSE(m_host->read_dvr(m_dir + "/missing.dvr", port, "").ok());
    EXPECT_TRUE(m_session->connected());
    settle();
    // The pending run then finishes under the rules that were kept.
    EXPECT_EQ(m_lines.back(), "ACTION|---All requested actions are taken---");
}

// Re-reading a good file cancels the pending run, so its delay never reaches the fail action. The
// host also connects again, making two connections in all.
TEST_F(RuleHostTest, ReReadCancelsRunsAndReconnects) {
    std::string file = write_rules("a.dvr", "DSN=sms", {sql_action(), make_action("delay", {{"edit:delay", "1000"}}), make_action("fail")});
    ASSERT_TRUE(m_host->read_dvr(file, port, "").ok());
    m_engine->incoming_sms(make_message("x"));
    ASSERT_TRUE(m_host->read_dvr(file, port, "").ok());
    EXPECT_EQ(m_engine->pending_count(), 0u);
    EXPECT_EQ(m_db->connections.size(), 2u);
    settle();
    for (const auto& line : m_lines) EXPECT_EQ(line.find("it broke"), std::string::npos);
}

// An empty path with an empty port configuration shuts down. The same stop and start hooks run,
// then before_disconnect; there is no connect, no spools and no plugins, and the installed actions
// stay.
TEST_F(RuleHostTest, ShutdownStopsEverythingAndKeepsTheActions) {
    ASSERT_TRUE(m_host->read_dvr(write_rules("a.dvr", "DSN=sms", {sql_action()}), port, "").ok());
    m_calls.clear();
    ASSERT_TRUE(m_host->read_dvr("", PortConfiguration{}, "").ok());
    EXPECT_EQ(m_calls, (Lines{"reset_db_settings", "cancel_spool_timers", "stop_smtp", "stop_ftp", "start_ftp",
                              "start_smtp", "before_disconnect"}));
    EXPECT_FALSE(m_session->connected());
    EXPECT_EQ(m_engine->actions().size(), 1u);
}

// A lost connection fails its statement and marks the session disconnected, and the next statement
// reconnects at once. After a failed reconnect, attempts wait out a back-off: 5 s after the first
// failure and 10 s after the second. Statements within the wait fail with "no database connection"
// and make no attempt.
TEST_F(RuleHostTest, LostConnectionComesBackOnNextUseWithBackoff) {
    ASSERT_TRUE(m_host->read_dvr(write_rules("a.dvr", "DSN=sms", {sql_action()}), port, "").ok());
    m_db->lose_on_next_statement = true;
    EXPECT_FALSE(m_session->execute("insert 1", {}).ok());
    EXPECT_FALSE(m_session->connected());
    // The next use opens it again at once.
    EXPECT_TRUE(m_session->execute("insert 2", {}).ok());
    EXPECT_EQ(m_db->connections.size(), 2u);

    m_db->lose_on_next_statement = true;
    EXPECT_FALSE(m_session->execute("insert 3", {}).ok());
    m_db->fail_connects = 2;
    EXPECT_FALSE(m_session->execute("insert 4", {}).ok());  // re-connect fails: wait 5 s
    int attempts = m_db->connect_attempts;
    EXPECT_EQ(m_session->execute("insert 5", {}).error(), "no database connection");
    EXPECT_EQ(m_db->connect_attempts, attempts);  // within the back-off: no attempt
    m_now += std::chrono::seconds(5);
    EXPECT_FALSE(m_session->execute("insert 6", {}).ok());  // fails again: wait 10 s
    m_now += std::chrono::seconds(5);
    EXPECT_FALSE(m_session->execute("insert 7", {}).ok());
    // Since insert 4, only insert 6 tried to connect; insert 7 came 5 s into the 10 s wait.
    EXPECT_EQ(m_db->connect_attempts, attempts + 1);
    m_now += std::chrono::seconds(5);
    // Ten seconds after the second failure the third attempt succeeds, as both of the fake's
    // failures are spent.
    EXPECT_TRUE(m_session->execute("insert 8", {}).ok());
    EXPECT_TRUE(m_session->connected());
}

// A file that refuses writes on a fresh connection too is read-only, not replaced: the connection stays
// for reads, and the refusal is chased with a new connection only within the back-off.
TEST_F(RuleHostTest, ReadOnlyFileIsTriedOnANewConnectionOnlyWithinTheBackoff) {
    ASSERT_TRUE(m_host->read_dvr(write_rules("a.dvr", "DSN=sms", {sql_action()}), port, "").ok());
    m_db->read_only_file = true;
    EXPECT_FALSE(m_session->execute("insert 1", {}).ok());
    EXPECT_EQ(m_db->connections.size(), 2u) << "one new connection, on which the statement ran once more";
    EXPECT_EQ(std::count(m_db->statements.begin(), m_db->statements.end(), "insert 1"), 2);
    EXPECT_FALSE(m_session->execute("insert 2", {}).ok());
    // Within the back-off a write fails with no new connection, while a read still succeeds on the
    // connection that was kept.
    EXPECT_TRUE(m_session->execute("select 1", {}).ok());
    EXPECT_EQ(m_db->connections.size(), 2u);
    m_now += std::chrono::seconds(5);
    EXPECT_FALSE(m_session->execute("insert 3", {}).ok());
    // Five seconds on, the refused write is tried on a third connection.
    EXPECT_EQ(m_db->connections.size(), 3u);
    m_now += std::chrono::seconds(5);
    EXPECT_FALSE(m_session->execute("insert 4", {}).ok());
    EXPECT_EQ(m_db->connections.size(), 3u) << "the second wait is 10 s";
    m_db->read_only_file = false;
    // Once the fake allows writes again, the write succeeds.
    EXPECT_TRUE(m_session->execute("insert 5", {}).ok());
}

// The load's 11 attempts use up every failure the fake holds. Even so, the first statement fails
// because the back-off is running, and 5 s later it connects.
TEST_F(RuleHostTest, DatabaseThatNeverCameUpIsTriedAgainLater) {
    m_db->fail_connects = 11;
    ASSERT_TRUE(m_host->read_dvr(write_rules("a.dvr", "DSN=sms", {sql_action()}), port, "").ok());
    EXPECT_FALSE(m_session->execute("select 1", {}).ok());
    m_now += std::chrono::seconds(5);
    EXPECT_TRUE(m_session->execute("select 1", {}).ok());
}

struct FileRow {
    const char* name;
    const char* connection;
    const char* last_file;
    const char* expected;  // connection in force, or "error"
};

class FileConnections : public testing::TestWithParam<FileRow> {};

// Paths with a SQLite extension, in any case, map to the SQLite3 driver. Relative paths are made
// absolute against the last file's folder, and paths are normalised. A path holding a semicolon is
// braced. Other extensions pass through unchanged, and .mdb and .xls are errors.
INSTANTIATE_TEST_SUITE_P(
    Forms, FileConnections,
    testing::Values(FileRow{"relative_to_last_file", "file:x.db", "/r/a.dvr", "Driver=SQLite3;Database=/r/x.db"},
                    FileRow{"absolute_unchanged", "file:/d/x.sqlite3", "/r/a.dvr", "Driver=SQLite3;Database=/d/x.sqlite3"},
                    FileRow{"extension_without_case", "file:X.SQLITE", "/r/a.dvr", "Driver=SQLite3;Database=/r/X.SQLITE"},
                    FileRow{"normalised", "file:../b/./x.db", "/r/s/a.dvr", "Driver=SQLite3;Database=/r/b/x.db"},
                    FileRow{"separator_in_path_is_braced", "file:/d/a;b.db", "", "Driver=SQLite3;Database={/d/a;b.db}"},
                    FileRow{"other_extension_unchanged", "file:x.txt", "/r/a.dvr", "file:x.txt"},
                    FileRow{"access_is_an_error", "file:x.mdb", "/r/a.dvr", "error"},
                    FileRow{"excel_is_an_error", "file:x.XLS", "/r/a.dvr", "error"}),
    [](const auto& info) { return std::string(info.param.name); });

// has_value says whether the string is a file: connection at all; the inner result holds either
// the mapping or its error.
TEST_P(FileConnections, MapToADriver) {
    auto mapped = resolve_file_connection(GetParam().connection, GetParam().last_file);
    ASSERT_TRUE(mapped.has_value());
    if (std::string(GetParam().expected) == "error") {
        EXPECT_FALSE(mapped->ok());
    } else {
        ASSERT_TRUE(mapped->ok()) << mapped->error();
        EXPECT_EQ((*mapped)->connection, GetParam().expected);
    }
}

// The prefix is matched case-sensitively and only at the start, so FILE: and a file: inside a DSN
// are left alone.
TEST(FileConnection, OnlyTheExactPrefixCounts) {
    EXPECT_FALSE(resolve_file_connection("FILE:x.db", "").has_value());
    EXPECT_FALSE(resolve_file_connection("DSN=file:x", "").has_value());
}

// A damaged port key (no LastFileName) once resolved a relative file against the working directory,
// where the SQLite driver made an empty database; it is refused instead.
TEST(FileConnection, ARelativeFileWithoutTheRuleFileNameIsRefused) {
    auto relative = resolve_file_connection("file:x.db", "");
    ASSERT_TRUE(relative.has_value());
    ASSERT_FALSE(relative->ok());
    EXPECT_NE(relative->error().find("LastFileName"), std::string::npos) << relative->error();
    // An absolute path needs no rule file name, and its path is kept as given.
    auto absolute = resolve_file_connection("file:/d/x.db", "");
    ASSERT_TRUE(absolute.has_value() && absolute->ok());
    EXPECT_EQ((*absolute)->path, "/d/x.db");
}

} // namespace
} // namespace dovrel::rules
