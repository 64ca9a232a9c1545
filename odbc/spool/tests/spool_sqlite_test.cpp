// The table spool on SQLite through libsqliteodbc, in process.
#include "odbc/spool/tests/spool_fixture.h"

#include <fstream>

namespace dovrel::odbc::spool::test {
INSTANTIATE_TEST_SUITE_P(SQLite, Spool, testing::Values(std::string("sqlite")));

class SpoolOnSqlite : public Spool {
protected:
    // The database file's change counter, which every committed write transaction moves on.
    unsigned change_counter() {
        auto files = m_db->run("PRAGMA database_list");
        if (!files || files->rows.empty()) return 0;
        std::ifstream file(files->rows[0][2].text(), std::ios::binary);
        unsigned char bytes[4] = {};
        file.seekg(24);
        file.read(reinterpret_cast<char*>(bytes), 4);
        return unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 | bytes[3];
    }
};

// Guards against a sync per row: a scan claimed every ready row in a transaction of its own, so a
// batch inserted at once held the rules' thread (and the mail server in it) for a disk sync per row.
// The rows a port takes at once share one transaction.
TEST_P(SpoolOnSqlite, AScanClaimsItsRowsInOneTransaction) {
    make_port_enabled_table();
    sql("BEGIN");
    for (int id = 1; id <= 50; ++id) {
        sql("INSERT INTO OutgoingSMs VALUES (" + std::to_string(id) + ", 't', '+49" + std::to_string(id) + "', 0, 'ANY')");
    }
    sql("COMMIT");
    m_spool->find_table();
    ASSERT_TRUE(m_spool->has_table());
    unsigned before = change_counter();
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 10u);
    EXPECT_EQ(change_counter() - before, 1u);
    EXPECT_EQ(status_of("10"), "-2");
    EXPECT_EQ(m_db->get("autocommit").value_or(""), "1") << "statements the rules run afterwards commit themselves";

    // The last confirmation of a batch stores its status and claims the next batch: two commits.
    confirm_all(*m_spool, std::vector<OutgoingRequest>(m_pushed.begin(), m_pushed.end() - 1));
    before = change_counter();
    m_spool->confirm_sent(*m_pushed.back().dbid, SendStatus::Sent, false);
    EXPECT_EQ(m_pushed.size(), 20u);
    EXPECT_EQ(change_counter() - before, 2u);
    EXPECT_EQ(status_of("20"), "-2");
}

INSTANTIATE_TEST_SUITE_P(SQLite, SpoolOnSqlite, testing::Values(std::string("sqlite")));

} // namespace dovrel::odbc::spool::test

namespace dovrel::odbc::spool::test {

// Guards against a claim that waited for another port's write lock (SQLite's "database is locked")
// being taken for a table that refuses claims: the port would then send unclaimed rows that the
// other port sends too. The rows stay ready and are claimed once the lock is gone.
TEST_P(SpoolOnSqlite, AClaimThatMeetsALockIsTriedAgainNotTakenForARefusal) {
    make_port_enabled_table();
    insert_rows(1, 2);
    auto impatient = Connection::connect(ConnectOptions::from_string(m_connection_string + ";Timeout=200"));
    ASSERT_TRUE(impatient) << impatient.error();
    std::shared_ptr<Connection> connection = std::move(*impatient);
    m_spool->attach(connection);
    m_spool->find_table();
    sql("BEGIN IMMEDIATE");  // another port's claims, still open
    m_spool->check_spool();
    sql("COMMIT");
    EXPECT_TRUE(m_pushed.empty());
    EXPECT_FALSE(std::any_of(m_log.begin(), m_log.end(), [](const std::string& line) {
        return line.rfind("DBSPOOL Rows cannot be claimed", 0) == 0;
    })) << testing::PrintToString(m_log);
    m_spool->check_spool();
    EXPECT_EQ(keys_of(m_pushed), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(rows_with_status("-2"), 2);
}

} // namespace dovrel::odbc::spool::test

namespace dovrel::odbc::spool::test {

// Guards against rows read from a database file that was since replaced going out from the new
// file: the rows of a reading not yet handed over were claimed by key in the new file and sent with
// the old file's text. The new file is read afresh.
TEST_P(SpoolOnSqlite, RowsReadFromAReplacedFileAreNotSentFromTheNewOne) {
    make_port_enabled_table();
    insert_rows(1, 12);
    m_spool->find_table();
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 10u);

    const std::string path = m_connection_string.substr(m_connection_string.find("Database=") + 9);
    {
        auto made = Connection::connect(ConnectOptions::from_string(dovrel::test::sqlite_connection_string(path + ".new")));
        ASSERT_TRUE(made) << made.error();
        for (const char* text : {"CREATE TABLE OutgoingSMs (MsgID INTEGER PRIMARY KEY, MsgText VARCHAR(200), "
                                 "MsgTarget VARCHAR(40), MsgStatus INTEGER, MsgPort VARCHAR(10))",
                                 "INSERT INTO OutgoingSMs VALUES (11, 'new eleven', '+4911', 0, 'ANY')"}) {
            ASSERT_TRUE((*made)->run(text)) << text;
        }
    }
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    reconnect();
    m_spool->attach(m_db);
    confirm_all(*m_spool, m_pushed);
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 11u);
    EXPECT_EQ(m_pushed.back().text, "new eleven");
}

} // namespace dovrel::odbc::spool::test
