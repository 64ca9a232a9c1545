// The table spool and the settings table on a real database (instantiated per backend by
// spool_sqlite_test.cpp and spool_postgres_test.cpp).

#include "odbc/spool/db_settings.h"
#include "odbc/spool/periodic_statement.h"
#include "odbc/spool/tests/spool_fixture.h"

#include <QSignalSpy>

#include <filesystem>
#include <fstream>

namespace dovrel::odbc::spool::test {



TEST_P(Spool, SendsRowsOfItsPortAndStoresTheOutcome) {
    make_port_enabled_table();
    sql("INSERT INTO OutgoingSMs VALUES (1, 'one', '+491', 0, 'COM2')");
    sql("INSERT INTO OutgoingSMs VALUES (2, 'two', '+492', 0, 'ANY')");
    sql("INSERT INTO OutgoingSMs VALUES (3, 'three', '+493', 0, 'COM3')");
    sql("INSERT INTO OutgoingSMs VALUES (4, 'done', '+494', 1, 'COM2')");
    // A port name that tries to widen the query stays one value.
    m_spool->set_port("COM2') OR ('1'='1");
    m_spool->find_table();
    m_spool->set_port("COM2");
    ASSERT_TRUE(m_spool->has_table());
    EXPECT_TRUE(logged("DBSPOOL Checking for port-enabled OutgoingSMs"));
    EXPECT_FALSE(logged("DBSPOOL Query failed"));

    m_spool->check_spool();
    ASSERT_EQ(recipients(), (std::vector<std::string>{"+491", "+492"}));
    for (const auto& r : m_pushed) {
        ASSERT_TRUE(r.dbid);
        EXPECT_FALSE(r.filename);
        EXPECT_FALSE(r.alert);
    }
    EXPECT_TRUE(logged("SMS-DB-OUT MsgID 1: For +491, one"));

    m_spool->confirm_sent("1", SendStatus::Sent, false);
    m_spool->confirm_sent("2", SendStatus::Failed, false);
    EXPECT_EQ(status_of("1"), "1");
    EXPECT_EQ(status_of("2"), "2");
    EXPECT_EQ(status_of("3"), "0");
    EXPECT_TRUE(logged("SMS-DB-OUT MsgID 1: Sent"));
    EXPECT_TRUE(logged("SMS-DB-OUT MsgID 2: Error"));
}

// Guards against a row for "ANY" port going out once per port when several ports read one table:
// the port that claims a row first sends it; the claim shows as minus the port's number until the
// outcome is stored.
TEST_P(Spool, PortsSharingTheTableSendEachRowOnce) {
    make_port_enabled_table();
    for (int id = 1; id <= 4; ++id) {
        sql("INSERT INTO OutgoingSMs VALUES (" + std::to_string(id) + ", 't', '+49" + std::to_string(id) +
            "', 0, 'ANY')");
    }
    const std::unique_ptr<SecondPort> second = second_port("COM13");
    ASSERT_TRUE(second);
    OutgoingSpool& other = second->spool;
    std::vector<OutgoingRequest>& other_pushed = second->pushed;

    m_spool->find_table();
    other.find_table();
    ASSERT_TRUE(m_spool->has_table() && other.has_table());
    m_spool->check_spool();
    other.check_spool();
    EXPECT_EQ(m_pushed.size(), 4u);
    EXPECT_EQ(other_pushed.size(), 0u);
    EXPECT_EQ(status_of("1"), "-2");

    // A row the other port read as ready but this one claimed in between is not sent by it.
    sql("INSERT INTO OutgoingSMs VALUES (5, 't', '+495', 0, 'ANY')");
    m_spool->confirm_sent("1", SendStatus::Sent, false);
    EXPECT_EQ(status_of("1"), "1");
    sql("UPDATE OutgoingSMs SET MsgStatus=-2 WHERE MsgID=5");
    other.check_spool();
    EXPECT_EQ(other_pushed.size(), 0u);
    sql("UPDATE OutgoingSMs SET MsgStatus=0 WHERE MsgID=5");
    other.check_spool();
    ASSERT_EQ(other_pushed.size(), 1u);
    EXPECT_EQ(other_pushed[0].recipient, "+495");
    EXPECT_EQ(status_of("5"), "-13");
}

// Guards against losing a row when the port died between its claim and the confirmation: the
// port's next run gives its own claims back, and leaves other ports' claims alone.
TEST_P(Spool, ClaimsOfAnEarlierRunAreGivenBack) {
    make_port_enabled_table();
    sql("INSERT INTO OutgoingSMs VALUES (1, 'mine', '+491', -2, 'ANY')");
    sql("INSERT INTO OutgoingSMs VALUES (2, 'theirs', '+492', -3, 'ANY')");
    m_spool->find_table();
    EXPECT_EQ(status_of("1"), "0");
    EXPECT_EQ(status_of("2"), "-3");
    m_spool->check_spool();
    ASSERT_EQ(recipients(), std::vector<std::string>{"+491"});

    // A later rules load while the row is pending keeps its claim.
    m_spool->find_table();
    EXPECT_EQ(status_of("1"), "-2");
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 1u);
}

TEST_P(Spool, FindsTheOlderLayoutsInOrder) {
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, Text VARCHAR(100), Target VARCHAR(40), Status INTEGER)");
    sql("INSERT INTO OutgoingSMs VALUES (7, 'old', '+497', 0)");
    m_spool->find_table();
    ASSERT_TRUE(m_spool->has_table());
    std::vector<std::string> dbspool;
    for (const auto& line : m_log) {
        if (line.rfind("DBSPOOL ", 0) == 0) dbspool.push_back(line);
    }
    EXPECT_EQ(dbspool, (std::vector<std::string>{
                           "DBSPOOL Checking for port-enabled OutgoingSMs", "DBSPOOL Query failed",
                           "DBSPOOL Checking for port-neutral OutgoingSMs", "DBSPOOL Query failed",
                           "DBSPOOL Checking for original OutgoingSMs",
                           "DBSPOOL Query succeeded: SELECT MsgID,Text,Target FROM OutgoingSMs WHERE Status=0"}));
    m_spool->check_spool();
    ASSERT_EQ(recipients(), std::vector<std::string>{"+497"});
    m_spool->confirm_sent("7", SendStatus::Sent, false);
    EXPECT_EQ(status_of("7", "Status"), "1");
}

TEST_P(Spool, NoTableNoSpool) {
    m_spool->find_table();
    EXPECT_FALSE(m_spool->has_table());
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "DBSPOOL Query failed"), 3);
}

TEST_P(Spool, PendingRowsKeepTheTableUnreadUntilConfirmed) {
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER)");
    for (int i = 1; i <= 5; ++i) {
        sql("INSERT INTO OutgoingSMs VALUES (" + std::to_string(i) + ", 't', '+" + std::to_string(i) + "', 0)");
    }
    m_spool->find_table();
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 5u);
    sql("INSERT INTO OutgoingSMs VALUES (6, 't', '+6', 0)");
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 5u);
    for (int i = 1; i <= 4; ++i) m_spool->confirm_sent(std::to_string(i), SendStatus::Sent, false);
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 5u);
    m_spool->confirm_sent("5", SendStatus::Sent, false);
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 6u);
    EXPECT_EQ(m_pushed.back().recipient, "+6");
    // A row the application sets back to 0 is sent again.
    m_spool->confirm_sent("6", SendStatus::Sent, false);
    sql("UPDATE OutgoingSMs SET MsgStatus=0 WHERE MsgID=2");
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 7u);
    EXPECT_EQ(m_pushed.back().recipient, "+2");
}

// Guards against sending a message twice when its status could not be stored.
TEST_P(Spool, AStatusThatCouldNotBeStoredIsStoredLaterAndTheRowNotResent) {
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER)");
    sql("INSERT INTO OutgoingSMs VALUES (1, 't', '+1', 0)");
    m_spool->find_table();
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 1u);
    auto keep = m_db;
    m_db.reset();
    keep.reset();  // the connection is gone when the confirmation comes
    m_spool->confirm_sent("1", SendStatus::Sent, false);
    EXPECT_EQ(m_spool->unsaved_statuses(), 1u);
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 1u);

    reconnect();
    m_spool->attach(m_db);
    m_spool->check_spool();
    EXPECT_EQ(m_spool->unsaved_statuses(), 0u);
    EXPECT_EQ(status_of("1"), "1");
    EXPECT_EQ(m_pushed.size(), 1u);
}

// A connection that the server ended is not gone: it fails every statement. A failing reading or
// status update asks the owner to check it, or the spool would stay off after the server is back.
TEST_P(Spool, AFailingStatementAsksToCheckTheConnection) {
    int checks = 0;
    m_spool->set_reconnect([&] { ++checks; });
    const std::string create =
        "CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER)";
    sql(create);
    m_spool->find_table();
    ASSERT_TRUE(m_spool->has_table());
    sql("DROP TABLE OutgoingSMs");
    m_spool->check_spool();
    EXPECT_EQ(checks, 1);

    sql(create);
    sql("INSERT INTO OutgoingSMs VALUES (1, 't', '+1', 0)");
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 1u);
    EXPECT_EQ(checks, 1) << "a reading that worked checks nothing";
    sql("DROP TABLE OutgoingSMs");
    m_spool->confirm_sent("1", SendStatus::Sent, false);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(m_spool->unsaved_statuses(), 1u);
}

// Guards against sending a message twice: a row or spool file whose request waits in the COMM thread
// (a modem that is away for hours) was given out again after an hour and both requests were sent.
// Nothing is handed over again while its confirmation is awaited, however long that takes.
TEST_P(Spool, AWaitingMessageIsHandedOverOnce) {
    const std::string dir = dovrel::test::make_scratch_subdir(std::string("waiting_") + GetParam());
    std::ofstream(dir + "/waiting") << "+2\n\nfile";
    m_spool->set_spool_dir(dir + "/");
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER)");
    sql("INSERT INTO OutgoingSMs VALUES (1, 't', '+1', 0)");
    m_spool->find_table();
    // Scan after scan, called and timed, while both wait.
    for (int i = 0; i < 100; ++i) m_spool->check_spool();
    QSignalSpy scans(m_spool.get(), &OutgoingSpool::scanned);
    m_spool->start(1);
    ASSERT_TRUE(scans.wait(5000));
    ASSERT_TRUE(scans.wait(5000));
    m_spool->cancel();
    ASSERT_EQ(m_pushed.size(), 2u);
    EXPECT_EQ(m_spool->pending_rows(), 1u);
    EXPECT_EQ(m_spool->pending_files(), 1u);
    EXPECT_EQ(status_of("1"), "-2");

    m_spool->confirm_sent("1", SendStatus::Sent, false);
    m_spool->confirm_sent(dir + "/waiting", SendStatus::Sent, true);
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 2u);
    EXPECT_EQ(status_of("1"), "1");
    EXPECT_FALSE(std::filesystem::exists(dir + "/waiting"));
}

TEST_P(Spool, ScansAtTheSettingsInterval) {
    sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER)");
    m_spool->find_table();
    QSignalSpy scans(m_spool.get(), &OutgoingSpool::scanned);
    m_spool->start(3);
    EXPECT_TRUE(m_spool->scan_armed());
    sql("INSERT INTO OutgoingSMs VALUES (1, 't', '+1', 0)");
    ASSERT_TRUE(scans.wait(5000));
    EXPECT_EQ(m_pushed.size(), 1u);
    EXPECT_TRUE(m_spool->scan_armed());  // each scan arms the next
    m_spool->cancel();
    EXPECT_FALSE(m_spool->scan_armed());
}

TEST_P(Spool, SettingsTableColumnsInAnyCase) {
    EXPECT_TRUE(read_settings_table(*m_db).empty());
    sql("CREATE TABLE DovrelSettings (SpoolCheckInterval VARCHAR(10), PeriodicStatement VARCHAR(200), "
        "PERIODICSTATEMENTINTERVAL VARCHAR(10), Other VARCHAR(10))");
    sql("INSERT INTO DovrelSettings VALUES ('3', 'UPDATE Ticks SET n=n+1', 'x', 'o')");
    sql("INSERT INTO DovrelSettings VALUES ('9', '', '9', 'p')");
    auto row = read_settings_table(*m_db);
    EXPECT_EQ(row["SPOOLCHECKINTERVAL"], "3");
    EXPECT_EQ(row["PERIODICSTATEMENT"], "UPDATE Ticks SET n=n+1");
    EXPECT_EQ(row["OTHER"], "o");
    DbSettings settings;
    settings.merge(row);
    EXPECT_EQ(settings.spool_check_interval(), 3);
    EXPECT_EQ(settings.periodic_interval(), 0);
    // The transient statement is gone again.
    EXPECT_FALSE(m_db->statement("dbGetSettings"));
}

TEST_P(Spool, PeriodicStatementRunsAtItsInterval) {
    sql("CREATE TABLE Ticks (n INTEGER)");
    sql("INSERT INTO Ticks VALUES (0)");
    PeriodicStatement periodic(std::chrono::milliseconds(10));
    periodic.attach(m_db);
    QSignalSpy runs(&periodic, &PeriodicStatement::ran);
    periodic.start("UPDATE Ticks SET n=n+1", 2);
    ASSERT_TRUE(runs.wait(5000));
    ASSERT_TRUE(runs.wait(5000));
    periodic.cancel();
    EXPECT_TRUE(runs.at(0).at(0).toBool());
    auto n = m_db->run("SELECT n FROM Ticks");
    ASSERT_TRUE(n);
    EXPECT_GE(std::stoi(n->rows[0][0].text()), 2);

    // A failing run asks the owner to check the connection.
    (void)m_db->drop_statement("dbPeriodicStatement");
    int checks = 0;
    PeriodicStatement failing(std::chrono::milliseconds(10));
    failing.attach(m_db);
    failing.set_reconnect([&] { ++checks; });
    failing.start("UPDATE NoSuchTable SET n=1", 1);
    failing.run_once();
    failing.cancel();
    EXPECT_EQ(checks, 1);

    PeriodicStatement off(std::chrono::milliseconds(10));
    off.attach(m_db);
    off.start("UPDATE Ticks SET n=n+1", 0);
    EXPECT_FALSE(off.armed());
    off.start("", 5);
    EXPECT_FALSE(off.armed());
}

} // namespace dovrel::odbc::spool::test
