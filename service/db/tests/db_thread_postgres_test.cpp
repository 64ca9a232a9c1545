// The DB thread on PostgreSQL through psqlodbc: the rule file's connection string names the test
// process's cluster; spool rows of this port go out and get their status, the others stay.

#include "odbc/connection.h"
#include "rules/rule_file.h"
#include "service/db/db_thread_worker.h"
#include "service/db/odbc_rule_database.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include <algorithm>

namespace dovrel::service {
namespace {

// The spool's scan after this call has ended (the spool lives in this thread).
bool next_scan_ended(odbc::spool::OutgoingSpool& spool) {
    bool ended = false;
    QObject context;
    QObject::connect(&spool, &odbc::spool::OutgoingSpool::scanned, &context, [&] { ended = true; });
    return test::wait_until([&] { return ended; }, 10000);
}

// Guards the rules load against a database host that takes the connection and never answers (as
// one behind a firewall that drops packets): without a login time-out each of the eleven attempts
// waited without end, past the main thread's limit for the whole load.
TEST(DbThreadPostgres, ConnectAttemptsToAHostThatNeverAnswersAreTimeLimited) {
    // The kernel completes the handshake for the listen backlog; nothing ever reads or answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    silent.pauseAccepting();
    const std::string connection = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" +
                                   std::to_string(silent.serverPort()) + ";Database=dovrel;Uid=dovrel;Pwd=x";
    const std::string dir = test::make_scratch_subdir("pg_silent");
    ASSERT_TRUE(rules::fio_write(dir + "/active.dvr", connection, {"sql {} {} {edit:query {SELECT 1}}"}));

    std::vector<std::string> lines;
    DbThreadServices services;
    services.log = [&](const std::string& topic, const std::string& text) { lines.push_back(topic + " " + text); };
    DbThreadOptions options;
    options.connector = odbc_rule_database_connector([] { return 1; });
    DbThreadWorker worker(services, options);
    RulesLoad load;
    load.rule_file = dir + "/active.dvr";
    load.config.port = "com4";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(worker.read_dvr(load));
    // Eleven attempts of about a second each, far below the load's own limit.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_FALSE(worker.database_connected());
    auto given_up = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("DBSPOOL Database not available: ", 0) == 0; });
    EXPECT_NE(given_up, lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(" retries left") != std::string::npos; }),
              10);
}

TEST(DbThreadPostgres, SendsTheTableSpoolOfItsPort) {
    auto pg = test::PostgresServer::shared();
    ASSERT_TRUE(pg) << pg.error();
    const std::string connection = (*pg)->connection_string("PostgreSQL Unicode");
    auto made = odbc::Connection::connect(odbc::ConnectOptions::from_string(connection));
    ASSERT_TRUE(made) << made.error();
    auto& db = *made;
    auto sql = [&](const std::string& text) {
        auto r = db->run(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
    };
    (void)db->run("DROP TABLE OutgoingSMs");
    sql("CREATE TABLE OutgoingSMs (MsgID SERIAL PRIMARY KEY, MsgText TEXT, MsgTarget TEXT, MsgStatus INTEGER, MsgPort TEXT)");
    sql("INSERT INTO OutgoingSMs (MsgText, MsgTarget, MsgStatus, MsgPort) VALUES ('a', '+1', 0, 'COM4')");
    sql("INSERT INTO OutgoingSMs (MsgText, MsgTarget, MsgStatus, MsgPort) VALUES ('b', '+2', 0, 'ANY')");
    sql("INSERT INTO OutgoingSMs (MsgText, MsgTarget, MsgStatus, MsgPort) VALUES ('c', '+3', 0, 'COM5')");

    const std::string dir = test::make_scratch_subdir("pg_rules");
    ASSERT_TRUE(rules::fio_write(dir + "/active.dvr", connection, {"sql {} {} {edit:query {SELECT 1}}"}));

    std::vector<OutgoingRequest> pushed;
    DbThreadServices services;
    services.push_sms = [&](const OutgoingRequest& r) { pushed.push_back(r); };
    DbThreadOptions options;
    options.spool_timings.second = std::chrono::milliseconds(20);
    DbThreadWorker worker(services, options);
    RulesLoad load;
    load.rule_file = dir + "/active.dvr";
    load.config.port = "com4";
    ASSERT_TRUE(worker.read_dvr(load));
    ASSERT_TRUE(worker.database_connected());
    ASSERT_TRUE(worker.spool().has_table());

    ASSERT_TRUE(test::wait_until([&] { return pushed.size() >= 2; }, 10000));
    ASSERT_TRUE(next_scan_ended(worker.spool()));  // it hands over nothing more
    ASSERT_EQ(pushed.size(), 2u);
    for (const auto& r : pushed) {
        worker.confirm_sent(r, r.recipient == "+1" ? SendStatus::Sent : SendStatus::Failed);
    }
    auto statuses = db->run("SELECT MsgTarget, MsgStatus FROM OutgoingSMs ORDER BY MsgTarget");
    ASSERT_TRUE(statuses) << statuses.error();
    EXPECT_EQ(statuses->to_list(), "{+1 1} {+2 2} {+3 0}");
    ASSERT_TRUE(worker.read_dvr(RulesLoad{}));
}

// The server ends the connection under the DB thread while a row waits for its confirmation and
// no rule runs: the failing status update and scans find the connection lost, and once the server
// is back the status is stored and the spool reads on, without handing the row over again.
TEST(DbThreadPostgres, SpoolFindsItsConnectionAgainAfterTheServerRestarts) {
    auto pg = test::PostgresServer::shared();
    ASSERT_TRUE(pg) << pg.error();
    const std::string connection = (*pg)->connection_string("PostgreSQL Unicode");
    // Each on a connection of its own: the test's connections end with the server too.
    auto run = [&](const std::string& text) -> Result<std::string> {
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(connection));
        if (!db) return make_error(db.error());
        auto r = (*db)->run(text);
        if (!r) return make_error(r.error());
        return r->to_list();
    };
    auto sql = [&](const std::string& text) {
        auto r = run(text);
        EXPECT_TRUE(r) << text << ": " << r.error();
        return r ? *r : std::string();
    };
    (void)run("DROP TABLE OutgoingSMs");
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText TEXT, MsgTarget TEXT, MsgStatus INTEGER, MsgPort TEXT)");
    sql("INSERT INTO OutgoingSMs VALUES (1, 'a', '+1', 0, 'COM4')");

    const std::string dir = test::make_scratch_subdir("pg_restart");
    ASSERT_TRUE(rules::fio_write(dir + "/active.dvr", connection, {"sql {} {} {edit:query {SELECT 1}}"}));
    std::vector<OutgoingRequest> pushed;
    std::vector<std::string> lines;
    DbThreadServices services;
    services.push_sms = [&](const OutgoingRequest& r) { pushed.push_back(r); };
    services.log = [&](const std::string& topic, const std::string& text) { lines.push_back(topic + " " + text); };
    DbThreadOptions options;
    options.spool_timings.second = std::chrono::milliseconds(20);
    options.reconnect_backoff = {std::chrono::milliseconds(50), std::chrono::milliseconds(200)};
    DbThreadWorker worker(services, options);
    RulesLoad load;
    load.rule_file = dir + "/active.dvr";
    load.config.port = "com4";
    ASSERT_TRUE(worker.read_dvr(load));
    ASSERT_TRUE(test::wait_until([&] { return pushed.size() == 1; }, 10000));

    ASSERT_TRUE((*pg)->stop_for_now());
    worker.confirm_sent(pushed[0], SendStatus::Sent);
    EXPECT_EQ(worker.spool().unsaved_statuses(), 1u);
    // Scans while the server is away.
    const auto find_lost = [&] {
        return std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("DBSPOOL Database not connected: 08", 0) == 0;
        });
    };
    (void)test::wait_until([&] { return find_lost() != lines.end(); }, 10000);
    auto lost = find_lost();
    EXPECT_TRUE(lost != lines.end()) << "the lost connection went unnoticed";
    auto started = (*pg)->start_again();
    ASSERT_TRUE(started) << started.error();

    ASSERT_TRUE(test::wait_until([&] { return worker.spool().unsaved_statuses() == 0; }, 10000));
    EXPECT_EQ(sql("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), "1");
    sql("INSERT INTO OutgoingSMs VALUES (2, 'b', '+2', 0, 'COM4')");
    ASSERT_TRUE(test::wait_until([&] { return pushed.size() == 2; }, 10000));
    ASSERT_TRUE(next_scan_ended(worker.spool()));  // it hands over nothing more
    EXPECT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].recipient, "+2");
    ASSERT_TRUE(worker.read_dvr(RulesLoad{}));
}

} // namespace
} // namespace dovrel::service
