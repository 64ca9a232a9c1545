// How ports sharing the spool table take its rows (instantiated per backend with spool_table_test.cpp):
// a few at a time, a stopped port's rows given back, a table that refuses claims still served.

#include "odbc/spool/tests/spool_fixture.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"

namespace dovrel::odbc::spool::test {

// Guards against one port holding the whole table: a scan claimed every ready row at once, so a
// second port of the table sent nothing while the first worked through them (or forever, when the
// first had stopped). A port claims a batch, and the next batch when that one is confirmed.
TEST_P(Spool, APortClaimsOnlyWhatItIsAboutToSend) {
    make_port_enabled_table();
    insert_rows(1, 25);
    const std::unique_ptr<SecondPort> second = second_port("COM13");
    ASSERT_TRUE(second);
    OutgoingSpool& other = second->spool;
    std::vector<OutgoingRequest>& other_pushed = second->pushed;

    m_spool->find_table();
    other.find_table();
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 10u);
    EXPECT_EQ(rows_with_status("-2"), 10);
    EXPECT_EQ(rows_with_status("0"), 15);
    other.check_spool();
    EXPECT_EQ(other_pushed.size(), 10u);
    EXPECT_EQ(rows_with_status("-13"), 10);

    // A batch confirmed, the next of the same reading goes out at once, skipping the other port's rows.
    confirm_all(*m_spool, m_pushed);
    EXPECT_EQ(m_pushed.size(), 15u);
    confirm_all(other, other_pushed);
    confirm_all(*m_spool, m_pushed, 10);
    std::vector<std::string> all = keys_of(m_pushed);
    for (const auto& key : keys_of(other_pushed)) all.push_back(key);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 25u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a row went out twice";
    EXPECT_EQ(rows_with_status("1"), 25);
    other.cancel();
}

// Guards against a stopped port's claims waiting for its return (on another machine maybe never): a
// port of this machine whose lock nobody holds has stopped, and its rows are ready again. A port
// that holds its lock, or one that never ran here, keeps its claims.
TEST_P(Spool, ClaimsOfAPortStoppedOnThisMachineAreGivenBack) {
    make_port_enabled_table();
    insert_rows(1, 2, "-13");
    insert_rows(3, 3, "-14");
    auto lock = platform::PortLock::acquire(platform::RunAs::machine, 13);
    ASSERT_TRUE(lock) << lock.error();
    m_spool->find_table();
    m_spool->check_spool();
    EXPECT_TRUE(m_pushed.empty());
    EXPECT_EQ(rows_with_status("-13"), 2);

    *lock = platform::PortLock();  // COM13 ends
    m_spool->check_spool();
    EXPECT_EQ(keys_of(m_pushed), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(rows_with_status("-2"), 2);
    EXPECT_EQ(status_of("3"), "-14") << "COM14 never ran on this machine";
    EXPECT_TRUE(logged("DBSPOOL 2 rows claimed by COM13 given back: COM13 no longer runs on this machine"));
}

// Guards against a table whose status column takes no negative value switching the door off without a
// word: every claim failed (or changed nothing), every scan, and no row went out. The refusal is
// logged once and the rows go out unclaimed, as before ports claimed them.
struct Refusal {
    const char* name;
    const char* sqlite;    // what makes SQLite refuse the claim
    const char* postgres;  // the same on PostgreSQL
};

const Refusal kRefusals[] = {
    // A claim that fails: a trigger raising an error, a check on the column.
    {"Error",
     "CREATE TRIGGER noneg BEFORE UPDATE OF MsgStatus ON OutgoingSMs WHEN NEW.MsgStatus < 0 "
     "BEGIN SELECT RAISE(ABORT,'no negative status'); END",
     "ALTER TABLE OutgoingSMs ADD CONSTRAINT nonneg CHECK (MsgStatus >= 0)"},
    // A claim dropped without an error, as by an unsigned column that stores 0 for a negative number.
    {"Silent",
     "CREATE TRIGGER noneg BEFORE UPDATE OF MsgStatus ON OutgoingSMs WHEN NEW.MsgStatus < 0 "
     "BEGIN SELECT RAISE(IGNORE); END",
     "CREATE OR REPLACE FUNCTION skip_negative() RETURNS trigger AS $$ BEGIN IF NEW.MsgStatus < 0 THEN RETURN NULL; "
     "END IF; RETURN NEW; END $$ LANGUAGE plpgsql; CREATE TRIGGER noneg BEFORE UPDATE ON OutgoingSMs "
     "FOR EACH ROW EXECUTE FUNCTION skip_negative()"},
};

TEST_P(Spool, ATableThatRefusesClaimsIsStillServed) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        (void)m_db->run("DROP TABLE OutgoingSMs");
        make_port_enabled_table();
        sql(GetParam() == "postgres" ? refusal.postgres : refusal.sqlite);
        m_pushed.clear();
        m_log.clear();
        insert_rows(1, 3);
        m_spool->find_table();
        m_spool->check_spool();
        EXPECT_EQ(keys_of(m_pushed), (std::vector<std::string>{"1", "2", "3"}));
        const auto refusals = [&] {
            return std::count_if(m_log.begin(), m_log.end(), [](const std::string& line) {
                return line.rfind("DBSPOOL Rows cannot be claimed (", 0) == 0;
            });
        };
        EXPECT_EQ(refusals(), 1) << testing::PrintToString(m_log);
        confirm_all(*m_spool, m_pushed);
        EXPECT_EQ(rows_with_status("1"), 3);

        insert_rows(4, 4);
        m_spool->check_spool();
        EXPECT_EQ(m_pushed.size(), 4u);
        EXPECT_EQ(refusals(), 1) << "said once";
        m_spool->confirm_sent("4", SendStatus::Sent, false);
    }
}

} // namespace dovrel::odbc::spool::test
