// The service on PostgreSQL: the rule file names the test process's own cluster by an ODBC
// connection string; messages are stored there and the spool table is read there. Then the database
// goes away under the running service and comes back.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "testsupport/postgres_server.h"

#include <algorithm>
#include <cctype>

namespace dovrel::test {
namespace {

const std::string kDriver = "PostgreSQL Unicode";
const std::string kPortName = "COM" + std::to_string(kPort);

size_t count_of(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

class SystemPostgresE2E : public SystemE2E {
protected:
    void SetUp() override {
        auto pg = PostgresServer::shared();
        ASSERT_TRUE(pg) << pg.error();
        m_pg = *pg;
        // A database of its own per test, so that the fixture's tables start empty.
        m_database = "e2e_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
        std::transform(m_database.begin(), m_database.end(), m_database.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto admin = odbc::Connection::connect(odbc::ConnectOptions::from_string(m_pg->connection_string(kDriver)));
        ASSERT_TRUE(admin) << admin.error();
        ASSERT_TRUE((*admin)->run("DROP DATABASE IF EXISTS " + m_database));
        auto created = (*admin)->run("CREATE DATABASE " + m_database);
        ASSERT_TRUE(created) << created.error();
        SystemE2E::SetUp();
    }

    void TearDown() override {
        // The cluster serves the file's next test.
        if (m_pg && !m_pg->running()) {
            auto started = m_pg->start_again();
            EXPECT_TRUE(started) << started.error();
        }
        SystemE2E::TearDown();
    }

    std::string test_connection_string() override { return m_pg->connection_string(kDriver, m_database); }
    // Not a "file:" string: the rule file hands it to the driver manager as it stands.
    std::string rule_file_database() override { return test_connection_string(); }

    // The test's own connection went down with the server.
    void reconnect_test_connection() {
        m_db.reset();
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(test_connection_string()));
        ASSERT_TRUE(db) << db.error();
        m_db = std::move(*db);
    }

    void insert_outgoing(int id, const std::string& text, const std::string& target,
                         const std::string& port = kPortName) {
        sql("INSERT INTO OutgoingSMs VALUES (" + std::to_string(id) + ", '" + text + "', '" + target + "', 0, '" +
            port + "')");
    }

    bool status_becomes(int id, const std::string& status) {
        const std::string query = "SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=" + std::to_string(id);
        return wait_for([&] { return rows(query) == std::vector<std::string>{status}; }, 20000);
    }

    PostgresServer* m_pg = nullptr;
    std::string m_database;
};

TEST_F(SystemPostgresE2E, SmsIsStoredAndSpoolRowIsSentAndMarked) {
    ASSERT_TRUE(log_has("Database available")) << log();
    // PostgreSQL's Unicode driver takes wide-character parameters.
    EXPECT_EQ(log().find("MyODBC-like wchar bug present"), std::string::npos);
    ASSERT_TRUE(log_has("Query succeeded: SELECT MsgID,MsgText,MsgTarget FROM OutgoingSMs WHERE (MsgStatus=0) AND "
                        "((MsgPort=?) OR (MsgPort='ANY'))"));

    deliver(gsm::test::deliver_pdu(kSender, "hello postgres", false));
    const std::string greek = gsm::test::deliver_pdu(kSender, "Καλημέρα από PostgreSQL", true);
    control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(greek)) + "|" + greek);
    insert_outgoing(7, "from the postgres spool", "+4722222222");
    insert_outgoing(8, "for another port", "+4733333333", "COM9");

    account_for({{"+" + kSender, "hello postgres"}, {"+" + kSender, "Καλημέρα από PostgreSQL"}},
                {{"+" + kSender, "Got: hello postgres"},
                 {"+" + kSender, "Got: Καλημέρα από PostgreSQL"},
                 {"+4722222222", "from the postgres spool"}});
    EXPECT_TRUE(status_becomes(7, "1"));
    EXPECT_EQ(rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=8"), std::vector<std::string>{"0"});
}

// Two ports on one spool table in PostgreSQL: every "ANY" row goes out once.
TEST_F(SystemPostgresE2E, TwoServicesShareTheSpoolTable) { expect_shared_rows_sent_once(); }

// Guards against a status column that takes no negative number switching the table off without a
// word: every claim failed and no row went out. The refusal is logged once and the rows go out.
TEST_F(SystemPostgresE2E, ATableThatRefusesClaimsIsStillServed) {
    ASSERT_TRUE(log_has("Query succeeded: ")) << log();
    sql("ALTER TABLE OutgoingSMs ADD CONSTRAINT nonneg CHECK (MsgStatus >= 0)");
    insert_outgoing(1, "first", "+4721000001");
    insert_outgoing(2, "second", "+4721000002");
    account_for({}, {{"+4721000001", "first"}, {"+4721000002", "second"}});
    EXPECT_TRUE(status_becomes(1, "1"));
    EXPECT_TRUE(status_becomes(2, "1"));
    const std::string text = log();
    const auto refused = text.find("<DBSPOOL> Rows cannot be claimed (");
    EXPECT_NE(refused, std::string::npos) << text;
    EXPECT_EQ(text.find("<DBSPOOL> Rows cannot be claimed (", refused + 1), std::string::npos) << "said once";
}

// The SMS that arrives while the database is down still runs through the rules: its SQL action
// fails (logged with the driver's text, the message's text in the SMS-IN line before it) and the
// answer goes out. It is not stored later: a rule's statement runs once. The connection comes back
// on its own, and the spool neither sends nor marks anything twice meanwhile.
TEST_F(SystemPostgresE2E, DatabaseGoesDownAndComesBack) {
    ASSERT_TRUE(log_has("Query succeeded: "));
    insert_outgoing(1, "before the outage", "+4711111111");
    ASSERT_TRUE(status_becomes(1, "1"));

    ASSERT_TRUE(m_pg->stop_for_now());
    deliver(gsm::test::deliver_pdu(kSender, "while the database is down", false));
    ASSERT_TRUE(wait_for([&] { return sent().size() == 2; }, 20000)) << log();
    EXPECT_EQ(sent().back(), std::make_pair("+" + kSender, std::string("Got: while the database is down")));
    // Its text is in the log, and its SQL action's failure after it: the driver's text when the
    // action was the first to find the connection lost, else that there is no connection (a spool
    // scan found it first and the next try waits for the back-off).
    const auto failure_logged = [&] {
        const std::string during = log();
        const size_t arrived = during.find("<SMS-IN> From +" + kSender + ": while the database is down");
        return arrived != std::string::npos &&
               during.find("<ACTION-ERROR>   Action Error: ", arrived) != std::string::npos &&
               during.find("<DBSPOOL> Database not connected: 08") != std::string::npos;
    };
    EXPECT_TRUE(wait_for(failure_logged, 10000)) << log();
    // A spool scan while the database is away: its file goes out next, and nothing else with it.
    const auto probe = drop_spool_file(paths.spool_dir, "scanned while the database is away");
    ASSERT_TRUE(wait_for([&] { return sent().size() >= 3; }, 20000)) << log();
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent().back(), probe);

    ASSERT_TRUE(m_pg->start_again());
    reconnect_test_connection();
    ASSERT_TRUE(wait_for([&] { return count_of(log(), "Database available") >= 2; }, 30000)) << log();
    insert_outgoing(2, "after the outage", "+4711111111");
    deliver(gsm::test::deliver_pdu(kSender, "after the outage", false));

    account_for({{"+" + kSender, "after the outage"}},
                {{"+4711111111", "before the outage"},
                 {"+" + kSender, "Got: while the database is down"},
                 probe,
                 {"+4711111111", "after the outage"},
                 {"+" + kSender, "Got: after the outage"}});
    EXPECT_TRUE(status_becomes(2, "1"));
    EXPECT_EQ(rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), std::vector<std::string>{"1"});
    const std::string all = log();
    for (const std::string id : {"1", "2"}) {
        EXPECT_EQ(count_of(all, "<SMS-DB-OUT> MsgID " + id + ": For "), 1u) << all;
        EXPECT_EQ(count_of(all, "<SMS-DB-OUT> MsgID " + id + ": Sent"), 1u) << all;
    }
}

// Nothing but the spool uses the database while it is away: its failing scans alone must notice
// the lost connection, so that the table is read again once the server is back.
TEST_F(SystemPostgresE2E, SpoolAloneFindsTheDatabaseAgain) {
    ASSERT_TRUE(log_has("Query succeeded: "));
    insert_outgoing(1, "before the outage", "+4711111111");
    ASSERT_TRUE(status_becomes(1, "1"));

    ASSERT_TRUE(m_pg->stop_for_now());
    ASSERT_TRUE(log_has("Database not connected: 08", 20000)) << "the scans never noticed the lost connection";
    ASSERT_TRUE(m_pg->start_again());
    reconnect_test_connection();
    insert_outgoing(2, "after the outage", "+4711111111");

    account_for({}, {{"+4711111111", "before the outage"}, {"+4711111111", "after the outage"}});
    EXPECT_TRUE(status_becomes(2, "1"));
    const std::string all = log();
    EXPECT_EQ(count_of(all, "<SMS-DB-OUT> MsgID 1: For "), 1u) << all;
    EXPECT_EQ(count_of(all, "<SMS-DB-OUT> MsgID 1: Sent"), 1u) << all;
}

// The database server stops answering in the middle of the service's statements (SIGSTOP: it closes
// nothing and answers no cancel). The DB thread, and the mail server that lives in it, is held no
// longer than the statement time limit; the connection is made again once the server answers, and
// nothing confirmed before is lost or sent twice.
class SystemPostgresFrozenE2E : public SystemPostgresE2E {
protected:
    void configure(const std::string& key) override {
        smtp_port = enable_smtp_server(key);
        ASSERT_GT(smtp_port, 0);
        ASSERT_TRUE(registry.write(platform::Hive::local_machine, key, "DatabaseStatementTimeout", "3").ok());
        ASSERT_TRUE(registry.write(platform::Hive::local_machine, key, "DatabaseLoginTimeout", "2").ok());
    }
    int smtp_port = 0;
};

TEST_F(SystemPostgresFrozenE2E, AFrozenDatabaseHoldsTheDbThreadOnlyForTheTimeLimit) {
    ASSERT_TRUE(log_has("Query succeeded: "));
    insert_outgoing(1, "before the freeze", "+4711111111");
    ASSERT_TRUE(status_becomes(1, "1"));
    {
        FrozenPostgres frozen(*m_pg);
        ASSERT_TRUE(frozen.frozen()) << frozen.frozen().error();
        // The spool's next scan (one a second) runs into the frozen server.
        ASSERT_TRUE(log_has("statement time limit of 3 s exceeded, connection dropped", 30000)) << log();
        EXPECT_TRUE(send_mail(smtp_port, "4744444444@x", "while the database is frozen")) << log();
        EXPECT_TRUE(wait_for([&] { return sent().size() == 2; }, 30000)) << log();
    }
    ASSERT_TRUE(wait_for([&] { return count_of(log(), "Database available") >= 2; }, 90000)) << log();
    insert_outgoing(2, "after the freeze", "+4711111111");

    account_for({}, {{"+4711111111", "before the freeze"},
                     {"+4744444444", "while the database is frozen"},
                     {"+4711111111", "after the freeze"}});
    EXPECT_TRUE(status_becomes(2, "1"));
    EXPECT_EQ(rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), std::vector<std::string>{"1"});
}

} // namespace
} // namespace dovrel::test
