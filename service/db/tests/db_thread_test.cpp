// The DB thread as the service runs it: a real rule file whose "file:" connection names a SQLite
// database, read_dvr in the worker's own thread behind a real ServiceBus, spool rows handed to a
// recording COMM worker and confirmations dispatched back to the table, the spool files and SOAP.

#include "bus/queued_call.h"
#include "bus/service_bus.h"
#include "bus/worker_thread.h"
#include "gateways/smtp/smtp_server.h"
#include "odbc/connection.h"
#include "odbc/spool/periodic_statement.h"
#include "rules/action_types.h"
#include "rules/actions/standard_actions.h"
#include "rules/rule_file.h"
#include "service/db/db_thread_worker.h"
#include "service/db/odbc_rule_database.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"
#include "testsupport/service_doubles.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace dovrel::service {
namespace {

namespace fs = std::filesystem;

using test::RecordingComm;
using test::RecordingMain;

class DbThreadTest : public testing::Test {
protected:
    void SetUp() override {
        test::install_odbc_config();
        m_dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test::sqlite_connection_string(m_dir + "/spool.db")));
        ASSERT_TRUE(db) << db.error();
        m_db = std::move(*db);
        create_tables(*m_db);
        sql("INSERT INTO OutgoingSMs VALUES (1, 'hello', '+491', 0, 'COM2')");
        sql("INSERT INTO OutgoingSMs VALUES (2, 'other port', '+493', 0, 'COM3')");
        // The rules: one SQL action, so the database is connected; a relative "file:" path resolves
        // against the folder of the last installed rule file.
        m_rule_file = m_dir + "/active.dvr";
        ASSERT_TRUE(rules::fio_write(m_rule_file, "file:spool.db", {"sql {log it} {} {edit:query {SELECT 1}}"}));
        fs::create_directories(m_dir + "/spooldir");
    }

    // The spool table, the settings table (scan every 2, periodic statement every 3 units) and Ticks.
    static void create_tables(odbc::Connection& db) {
        for (const char* text :
             {"CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER, "
              "MsgPort VARCHAR(10))",
              "CREATE TABLE DovrelSettings (SPOOLCHECKINTERVAL VARCHAR(10), PERIODICSTATEMENT VARCHAR(100), "
              "PERIODICSTATEMENTINTERVAL VARCHAR(10))",
              "CREATE TABLE Ticks (n INTEGER)", "INSERT INTO Ticks VALUES (0)",
              "INSERT INTO DovrelSettings VALUES ('2', 'UPDATE Ticks SET n=n+1', '3')"}) {
            auto r = db.run(text);
            ASSERT_TRUE(r) << text << ": " << r.error();
        }
    }

    // Puts a new spool.db in place of the old one (renamed over it, or the old one deleted first),
    // without a periodic statement, with one OutgoingSMs row; the test's connection then uses it.
    void replace_database(bool rename_over, const std::string& row) {
        const std::string path = m_dir + "/spool.db";
        const std::string made = rename_over ? path + ".new" : path;
        m_db.reset();
        if (!rename_over) fs::remove(path);
        auto fresh = odbc::Connection::connect(odbc::ConnectOptions::from_string(test::sqlite_connection_string(made)));
        ASSERT_TRUE(fresh) << fresh.error();
        m_db = std::move(*fresh);
        create_tables(*m_db);
        sql("UPDATE DovrelSettings SET PERIODICSTATEMENT = ''");
        sql("INSERT INTO OutgoingSMs VALUES " + row);
        if (rename_over) fs::rename(made, path);
    }

    void sql(const std::string& text) {
        auto r = m_db->run(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
    }

    std::string value(const std::string& query) {
        auto r = m_db->run(query);
        return r && !r->rows.empty() ? r->rows[0][0].text() : "<none>";
    }

    RulesLoad load() const {
        RulesLoad l;
        l.rule_file = m_rule_file;
        l.config.port = "COM2";
        l.config.line_parameters = "9600,n,8,1,none";
        l.last_file = m_dir + "/installed.dvr";
        return l;
    }

    DbThreadOptions options() const {
        DbThreadOptions o;
        o.spool_dir = m_dir + "/spooldir/";
        o.spool_timings.second = std::chrono::milliseconds(20);
        return o;
    }

    std::string m_dir;
    std::string m_rule_file;
    std::unique_ptr<odbc::Connection> m_db;
};

TEST_F(DbThreadTest, ServesTheSpoolsInItsOwnThreadBehindTheBus) {
    QObject main_object;
    RecordingMain main;
    ServiceBus bus(&main_object, &main);
    WorkerThread<CommWorker> comm("COMM", std::make_unique<RecordingComm>());
    auto* recorder = static_cast<RecordingComm*>(comm.worker());
    WorkerThread<DbWorker> db("DB", std::make_unique<DbThreadWorker>(db_thread_services(bus), options()));
    bus.attach_comm(comm.worker());
    bus.attach_db(db.worker());

    std::optional<Status> loaded;
    bus.read_dvr(load(), [&](Status s) { loaded = s; });
    ASSERT_TRUE(test::wait_until([&] { return loaded.has_value(); }, 10000));
    ASSERT_TRUE(*loaded) << loaded->error();
    auto has_line = [&](const std::string& line) {
        const auto space = line.find(' ');
        return main.has(line.substr(0, space), line.substr(space + 1));
    };
    ASSERT_TRUE(test::wait_until([&] { return has_line("DBSPOOL Database available"); }, 5000));
    EXPECT_TRUE(has_line("DBSPOOL Using file " + m_dir + "/spool.db"));

    // Written under a dot name and renamed, as the send utility drops its files: the DB thread scans
    // every 20 ms, and a file written in place could be read while it was still empty.
    std::ofstream(m_dir + "/spooldir/.9_1_1", std::ios::binary) << "+4999\n-alert 1\nfrom a file";
    fs::rename(m_dir + "/spooldir/.9_1_1", m_dir + "/spooldir/9_1_1");
    ASSERT_TRUE(test::wait_until([&] { return recorder->requests().size() >= 2; }, 10000));
    // The DB thread's next scan has ended: it handed over nothing more. The slot is connected and
    // called in the DB thread, and only the flag crosses: a queued signal into this thread would go
    // through Qt's event queue, which ThreadSanitizer cannot see (it reported the event's delete
    // here as a race with its allocation there).
    auto scanned = std::make_shared<std::atomic<bool>>(false);
    auto* spool = &static_cast<DbThreadWorker*>(db.worker())->spool();
    post_queued(spool, [spool, scanned] {
        QObject::connect(spool, &odbc::spool::OutgoingSpool::scanned, spool, [scanned] { *scanned = true; });
    });
    ASSERT_TRUE(test::wait_until([&] { return scanned->load(); }, 10000));
    auto requests = recorder->requests();
    ASSERT_EQ(requests.size(), 2u);  // the COM3 row is left alone
    const OutgoingRequest* row = nullptr;
    const OutgoingRequest* file = nullptr;
    for (const auto& r : requests) (r.dbid ? row : file) = &r;
    ASSERT_TRUE(row && file);
    EXPECT_EQ(row->recipient, "+491");
    EXPECT_EQ(*row->dbid, "1");
    EXPECT_EQ(file->text, "from a file");
    EXPECT_TRUE(file->alert);

    bus.confirm_sent(*row, SendStatus::Sent);
    bus.confirm_sent(*file, SendStatus::Failed);
    OutgoingRequest soap = make_request("+1", "x");
    soap.callback = ConfirmTarget{"soap", "msg-7"};
    bus.confirm_sent(soap, SendStatus::Failed);
    ASSERT_TRUE(test::wait_until([&] { return value("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1") == "1"; }, 5000));
    EXPECT_EQ(value("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=2"), "0");
    ASSERT_TRUE(test::wait_until([&] { return !main.soap.empty(); }, 5000));
    EXPECT_EQ(main.soap[0], std::make_pair(std::string("msg-7"), SendStatus::Failed));
    EXPECT_TRUE(fs::exists(m_dir + "/spooldir/failed/9_1_1"));

    // The settings table's periodic statement runs every 3 (shrunk) seconds.
    ASSERT_TRUE(test::wait_until([&] { return std::stoi(value("SELECT n FROM Ticks")) >= 2; }, 5000));

    // The shutdown call stops everything; the worker is then destroyed in its thread.
    loaded.reset();
    bus.read_dvr(RulesLoad{}, [&](Status s) { loaded = s; });
    ASSERT_TRUE(test::wait_until([&] { return loaded.has_value(); }, 10000));
    EXPECT_TRUE(*loaded);
    bus.detach_db();
    bus.detach_comm();
}

TEST_F(DbThreadTest, ABadRuleFileIsRefusedAndTheDatabaseStays) {
    std::vector<std::string> log;
    std::vector<OutgoingRequest> pushed;
    DbThreadServices services;
    services.log = [&](const std::string& topic, const std::string& text) { log.push_back(topic + " " + text); };
    services.push_sms = [&](const OutgoingRequest& r) { pushed.push_back(r); };
    DbThreadWorker worker(services, options());
    ASSERT_TRUE(worker.read_dvr(load()));
    EXPECT_TRUE(worker.database_connected());
    EXPECT_TRUE(worker.spool().has_table());
    EXPECT_TRUE(worker.periodic().armed());

    std::ofstream(m_rule_file, std::ios::trunc) << "DVRv9.99\n";
    auto refused = worker.read_dvr(load());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Wrong file format or version");
    EXPECT_TRUE(worker.database_connected());

    ASSERT_TRUE(worker.read_dvr(RulesLoad{}));
    EXPECT_FALSE(worker.database_connected());
    EXPECT_FALSE(worker.spool().scan_armed());
    EXPECT_FALSE(worker.periodic().armed());
}

// The plugins load with the rules, in the DB thread itself: each sees a message before the rules'
// first step, their timers run from that thread's event loop, and a rule file that is refused keeps
// the plugins loaded before.
TEST_F(DbThreadTest, LoadsPluginsWithTheRulesAndShowsThemEveryMessageFirst) {
    const std::string folder = m_dir + "/Plugins";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(folder + "/watch.app") << "proc incoming_sms {record} {\n"
                                            "    LOG PLUGINS \"saw [dict get $record text]\"\n"
                                            "    after 50 [list LOG PLUGINS \"later [dict get $record text]\"]\n"
                                            "}\n";
    fs::permissions(folder + "/watch.app", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                               fs::perms::others_read);
    QObject main_object;
    RecordingMain main;
    ServiceBus bus(&main_object, &main);
    DbThreadOptions opts = options();
    opts.plugins_folder = folder;
    WorkerThread<DbWorker> db("DB", std::make_unique<DbThreadWorker>(db_thread_services(bus), opts));
    bus.attach_db(db.worker());

    RulesLoad with_plugins = load();
    with_plugins.config.pages = {{"z0apps", "watch 1"}};
    std::optional<Status> loaded;
    bus.read_dvr(with_plugins, [&](Status s) { loaded = s; });
    ASSERT_TRUE(test::wait_until([&] { return loaded.has_value(); }, 10000));
    ASSERT_TRUE(*loaded) << loaded->error();
    auto index_of = [&](const std::string& line) {
        auto same = [&](const test::RecordedLine& l) { return l.topic + " " + l.text == line; };
        return std::find_if(main.lines.begin(), main.lines.end(), same) - main.lines.begin();
    };
    auto has_line = [&](const std::string& line) { return index_of(line) < static_cast<long>(main.lines.size()); };
    ASSERT_TRUE(has_line("PLUGINS Loaded watch"));

    bus.incoming_sms_db(IncomingRecord({{"text", "ping"}, {"peer", "+4711"}, {"timestamp", "n/a"}, {"smsc", "x"}}));
    ASSERT_TRUE(test::wait_until([&] { return has_line("PLUGINS later ping"); }, 5000));
    ASSERT_TRUE(has_line("ACTION [1]: log it"));
    EXPECT_LT(index_of("PLUGINS saw ping"), index_of("ACTION [1]: log it"));

    std::ofstream(m_rule_file, std::ios::trunc) << "DVRv9.99\n";
    loaded.reset();
    bus.read_dvr(with_plugins, [&](Status s) { loaded = s; });
    ASSERT_TRUE(test::wait_until([&] { return loaded.has_value(); }, 10000));
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(main.count("Loaded watch"), 1);
    bus.incoming_sms_db(IncomingRecord({{"text", "pong"}, {"peer", "+4711"}, {"timestamp", "n/a"}, {"smsc", "x"}}));
    ASSERT_TRUE(test::wait_until([&] { return has_line("PLUGINS saw pong"); }, 5000));

    loaded.reset();
    bus.read_dvr(RulesLoad{}, [&](Status s) { loaded = s; });
    ASSERT_TRUE(test::wait_until([&] { return loaded.has_value(); }, 10000));
    bus.detach_db();
}

TEST_F(DbThreadTest, StartsTheMailServerFromThePageAndStopsItOnShutdown) {
    std::vector<std::string> log;
    std::vector<OutgoingRequest> pushed;
    DbThreadServices services;
    services.log = [&](const std::string& topic, const std::string& text) { log.push_back(topic + " " + text); };
    services.push_sms = [&](const OutgoingRequest& r) { pushed.push_back(r); };
    DbThreadWorker worker(services, options());
    RulesLoad l = load();
    l.config.pages = {{"x00smtp", "enable 1 port 0 localonly 1 prefix +"}};
    ASSERT_TRUE(worker.read_dvr(l));
    ASSERT_TRUE(worker.smtp_server().is_listening());

    QTcpSocket client;
    client.connectToHost("127.0.0.1", worker.smtp_server().server_port());
    ASSERT_TRUE(client.waitForConnected(5000));
    for (const char* line : {"HELO test\r\n", "MAIL FROM:<a@b.c>\r\n", "RCPT TO:<4912345@sms>\r\n", "DATA\r\n",
                             "Subject: x\r\n\r\nmail text\r\n.\r\n", "QUIT\r\n"}) {
        client.write(line);
    }
    // The SMS leaves through the DB thread's push at its next idle moment. The thread serves the spool
    // table's row meanwhile, which may go first: the mail's SMS is the one for the mail's number.
    const auto from_mail = [&] {
        return std::find_if(pushed.begin(), pushed.end(), [](const OutgoingRequest& r) { return r.recipient == "+4912345"; });
    };
    ASSERT_TRUE(test::wait_until([&] { return from_mail() != pushed.end(); }, 10000));
    EXPECT_EQ(from_mail()->text, "mail text");

    // A page that cannot be served is logged and the load goes on.
    l.config.pages = {{"x00smtp", "enable 1 port notaport"}};
    ASSERT_TRUE(worker.read_dvr(l));
    EXPECT_FALSE(worker.smtp_server().is_listening());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.rfind("SMTP-GATE ", 0) == 0; }));

    l.config.pages = {{"x00smtp", "enable 1 port 0 localonly 1"}};
    ASSERT_TRUE(worker.read_dvr(l));
    ASSERT_TRUE(worker.smtp_server().is_listening());
    ASSERT_TRUE(worker.read_dvr(RulesLoad{}));
    EXPECT_FALSE(worker.smtp_server().is_listening());
}

// How the database file is replaced under the running service.
struct ReplacedFileRow {
    const char* name;
    bool rename_over;  // a new file renamed over the old one; else deleted and created again
};

void PrintTo(const ReplacedFileRow& row, std::ostream* os) { *os << row.name; }

class ReplacedDatabaseFile : public testing::TestWithParam<ReplacedFileRow> {};

// Guards against a database file replaced under the service never being used again until a re-read:
// the old connection reads the unlinked file and SQLite refuses every write there. The next statement
// finds the file replaced, makes the session open the new file and runs there, once.
TEST_P(ReplacedDatabaseFile, NextStatementLandsInTheNewFile) {
    test::install_odbc_config();
    const std::string dir = test::make_scratch_subdir(std::string("replaced_") + GetParam().name);
    const std::string path = dir + "/messages.db";
    auto make_file = [](const std::string& file) {
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test::sqlite_connection_string(file)));
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE((*db)->run("CREATE TABLE Messages (body VARCHAR(40))"));
    };
    make_file(path);
    std::vector<std::string> log;
    rules::DatabaseSession session(odbc_rule_database_connector(),
                                   [&log](const std::string& topic, const std::string& text) { log.push_back(topic + " " + text); });
    ASSERT_TRUE(session.connect(test::sqlite_connection_string(path)));
    auto insert = [&](const std::string& body) {
        return session.execute("INSERT INTO Messages (body) VALUES (?)", {rules::SqlParameter{"VARCHAR", body}});
    };
    ASSERT_TRUE(insert("before"));

    if (GetParam().rename_over) {
        make_file(path + ".new");
        fs::rename(path + ".new", path);
    } else {
        fs::remove(path);
        make_file(path);
    }
    auto after = insert("after");
    EXPECT_TRUE(after) << after.error();
    EXPECT_TRUE(insert("later"));

    auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test::sqlite_connection_string(path)));
    ASSERT_TRUE(db);
    auto rows = (*db)->run("SELECT body FROM Messages ORDER BY rowid");
    ASSERT_TRUE(rows);
    std::vector<std::string> bodies;
    for (const auto& row : rows->rows) bodies.push_back(row[0].text());
    EXPECT_EQ(bodies, (std::vector<std::string>{"after", "later"}));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line == "DBSPOOL Database not connected: database file " + path + " was replaced";
    })) << testing::PrintToString(log);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplacedDatabaseFile,
                         testing::Values(ReplacedFileRow{"DeletedAndCreatedAgain", false},
                                         ReplacedFileRow{"RenamedOver", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A DB thread worker in the test's thread whose spool has handed over row 1 of the first file. No
// periodic statement: its failing write on an old file would make the session reconnect and hide
// what the spool itself does.
class SpoolOnReplacedFile : public DbThreadTest {
protected:
    void SetUp() override {
        DbThreadTest::SetUp();
        sql("UPDATE DovrelSettings SET PERIODICSTATEMENT = ''");
        DbThreadServices services;
        services.log = [this](const std::string& topic, const std::string& text) { m_log.push_back(topic + " " + text); };
        services.push_sms = [this](const OutgoingRequest& r) { m_pushed.push_back(r); };
        m_worker = std::make_unique<DbThreadWorker>(services, options());
        ASSERT_TRUE(m_worker->read_dvr(load()));
        ASSERT_TRUE(test::wait_until([&] { return m_pushed.size() == 1; }, 10000));
    }
    void TearDown() override {
        if (m_worker) {
            EXPECT_TRUE(m_worker->read_dvr(RulesLoad{}));
        }
    }
    bool logged(const std::string& line) const { return std::find(m_log.begin(), m_log.end(), line) != m_log.end(); }

    std::vector<std::string> m_log;
    std::vector<OutgoingRequest> m_pushed;
    std::unique_ptr<DbThreadWorker> m_worker;
};

class ReplacedSpoolFile : public SpoolOnReplacedFile, public testing::WithParamInterface<ReplacedFileRow> {};

// Guards against the spool reading a replaced database file's old rows for ever: its connection
// still answers on the unlinked file (SELECT 1 too), so nothing looked wrong until an SQL action
// happened to reconnect. A row put into the new file is sent, and its status is stored there.
TEST_P(ReplacedSpoolFile, RowOfTheNewFileIsSent) {
    m_worker->confirm_sent(m_pushed[0], SendStatus::Sent);
    ASSERT_EQ(value("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), "1");

    replace_database(GetParam().rename_over, "(5, 'from the new file', '+495', 0, 'COM2')");
    ASSERT_TRUE(test::wait_until([&] { return m_pushed.size() == 2; }, 10000));
    EXPECT_EQ(m_pushed[1].text, "from the new file");
    ASSERT_TRUE(m_pushed[1].dbid);
    EXPECT_EQ(*m_pushed[1].dbid, "5");
    m_worker->confirm_sent(m_pushed[1], SendStatus::Sent);
    EXPECT_EQ(value("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=5"), "1");
    EXPECT_TRUE(logged("DBSPOOL Database not connected: database file " + m_dir + "/spool.db was replaced"))
        << testing::PrintToString(m_log);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplacedSpoolFile,
                         testing::Values(ReplacedFileRow{"DeletedAndCreatedAgain", false},
                                         ReplacedFileRow{"RenamedOver", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards against a row's status landing in the wrong file: a row handed over from the old file is
// confirmed after the file was replaced by one that holds a row of the same key, not yet sent. That
// row must not be marked sent; it is sent in its turn.
TEST_F(SpoolOnReplacedFile, StatusOfARowFromTheOldFileLeavesTheNewFileAlone) {
    replace_database(true, "(1, 'same key, new file', '+497', 0, 'COM2')");
    m_worker->confirm_sent(m_pushed[0], SendStatus::Sent);
    EXPECT_EQ(value("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), "0");
    EXPECT_TRUE(logged("SMS-DB-OUT MsgID 1: Status not stored, the database file was replaced"))
        << testing::PrintToString(m_log);

    ASSERT_TRUE(test::wait_until([&] { return m_pushed.size() == 2; }, 10000));
    EXPECT_EQ(m_pushed[1].text, "same key, new file");
    m_worker->confirm_sent(m_pushed[1], SendStatus::Sent);
    EXPECT_EQ(value("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), "1");
}

// Guards the incoming journal: a message left it before its rule run had done its work (or never),
// so a crash lost it or a stop dropped it. Its answer is made durable before the run goes on.
TEST_F(DbThreadTest, AMessageLeavesTheIncomingJournalOnlyWhenItsRunHasEnded) {
    auto answer = rules::default_record("rcpt");
    auto wait = rules::default_record("delay");
    ASSERT_TRUE(answer && wait);
    answer->set("edit:send_to", "[%Sender%]");
    answer->set("edit:msg", rules::lines_to_list("Got it"));
    wait->set("edit:delay", "[%Message%]");
    ASSERT_TRUE(rules::fio_write(m_rule_file, "file:spool.db", {answer->to_list(), wait->to_list()}));

    std::vector<bool> journaled_when_kept;
    std::string current_entry;
    std::vector<std::string> steps;  // the engine's ACTION lines
    DbThreadServices services;
    services.push_sms = [](const OutgoingRequest&) {};
    services.log = [&](const std::string& topic, const std::string& text) {
        if (topic == "ACTION") steps.push_back(text);
    };
    // The runs so far (the quick one's included) have reached their pause.
    const auto sleeping = [&](std::size_t runs) {
        return test::wait_until([&] {
            return std::count_if(steps.begin(), steps.end(), [](const std::string& step) {
                       return step.starts_with("[2]: Sleep ");
                   }) >= static_cast<long>(runs);
        }, 5000);
    };
    services.keep_outgoing = [&](OutgoingRequest request) {
        journaled_when_kept.push_back(fs::exists(current_entry));
        request.journal_entry = "kept";
        return request;
    };
    DbThreadOptions with_actions = options();
    with_actions.register_actions = [](rules::ActionRegistry& registry) { rules::register_standard_actions(registry); };
    DbThreadWorker worker(services, with_actions);
    ASSERT_TRUE(worker.read_dvr(load()));
    auto message = [&](const std::string& name, const std::string& seconds) {
        const std::string entry = m_dir + "/" + name + ".rec";
        std::ofstream(entry) << "record";
        IncomingRecord record({{"text", seconds}, {"peer", "+4712345678"}, {"timestamp", "n/a"}, {"smsc", ""}});
        record.set_journal_entries({entry});
        current_entry = entry;
        worker.incoming_sms(record);
        return entry;
    };

    const std::string quick = message("quick", "0");
    ASSERT_TRUE(test::wait_until([&] { return !fs::exists(quick); }, 5000));
    EXPECT_EQ(journaled_when_kept, std::vector<bool>{true});

    // A re-read ends the runs in progress: their messages count as run.
    const std::string cut_by_reread = message("reread", "30");
    ASSERT_TRUE(sleeping(2)) << testing::PrintToString(steps);
    EXPECT_TRUE(fs::exists(cut_by_reread));
    ASSERT_TRUE(worker.read_dvr(load()));
    EXPECT_FALSE(fs::exists(cut_by_reread));

    // The stop cuts a run off: it has not ended, and a message arriving after the stop is not run.
    const std::string cut_by_stop = message("stop", "30");
    ASSERT_TRUE(sleeping(3)) << testing::PrintToString(steps);
    ASSERT_TRUE(worker.read_dvr(RulesLoad{}));
    const std::string after_stop = message("after", "0");
    ASSERT_TRUE(test::posted_events_served());
    EXPECT_TRUE(fs::exists(cut_by_stop));
    EXPECT_TRUE(fs::exists(after_stop));
}

TEST(ConnectionFailure, ClassZeroEightOnly) {
    EXPECT_TRUE(is_connection_failure("08S01/0: link failure"));
    EXPECT_TRUE(is_connection_failure("01000/1: warning\n08003/0: not open"));
    EXPECT_FALSE(is_connection_failure("42S02/1: no such table"));
    EXPECT_FALSE(is_connection_failure(""));
}

} // namespace
} // namespace dovrel::service
