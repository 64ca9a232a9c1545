// The DB thread on PostgreSQL through psqlodbc: the rule file's connection string names the test
// process's cluster; spool rows of this port go out and get their status, the others stay.

#include "odbc/connection.h"
#include "rules/rule_file.h"
#include "service/db/db_thread_worker.h"
#include "testsupport/postgres_server.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <QTest>

namespace dovrel::service {
namespace {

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

    ASSERT_TRUE(QTest::qWaitFor([&] { return pushed.size() >= 2; }, 10000));
    QTest::qWait(100);
    ASSERT_EQ(pushed.size(), 2u);
    for (const auto& r : pushed) {
        worker.confirm_sent(r, r.recipient == "+1" ? SendStatus::Sent : SendStatus::Failed);
    }
    auto statuses = db->run("SELECT MsgTarget, MsgStatus FROM OutgoingSMs ORDER BY MsgTarget");
    ASSERT_TRUE(statuses) << statuses.error();
    EXPECT_EQ(statuses->to_list(), "{+1 1} {+2 2} {+3 0}");
    ASSERT_TRUE(worker.read_dvr(RulesLoad{}));
}

} // namespace
} // namespace dovrel::service
