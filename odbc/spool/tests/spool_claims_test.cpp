// How ports sharing the spool table take its rows (instantiated per backend with spool_table_test.cpp):
// a few at a time, a stopped port's rows kept for its return, a table that refuses claims still served.

#include "odbc/spool/tests/spool_fixture.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"
#include "testsupport/scratch_env.h"

#include <sys/wait.h>
#include <unistd.h>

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

// A port served on this machine by a process of another user: its desktop lock lives in that
// user's own folders (other HOME and XDG folders), which no other user's process can look into.
class OtherUsersPort {
public:
    explicit OtherUsersPort(int number) {
        const std::string home = dovrel::test::make_scratch_subdir("other-user-" + std::to_string(number));
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
                ::setenv(var, (home + "/" + var).c_str(), 1);
            }
            auto lock = platform::PortLock::acquire(platform::RunAs::desktop, number);
            const char held = lock && lock->held() ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            char end = 0;
            (void)!::read(stop[0], &end, 1);  // until the test lets the port end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        m_stop = stop[1];
        char held = 0;
        m_serving = m_child > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    ~OtherUsersPort() { end(); }

    bool serving() const { return m_serving; }
    void end() {
        if (m_stop >= 0) ::close(m_stop);
        m_stop = -1;
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
        m_child = -1;
        m_serving = false;
    }

private:
    pid_t m_child = -1;
    int m_stop = -1;
    bool m_serving = false;
};

// Guards against sending a message twice: a port that another user's desktop process served, with
// the lock file of an earlier machine-wide run of it left in the spool folder, was taken for stopped,
// and another port of the table gave its claimed rows back and sent them while it sent them too.
// Whether a port runs cannot be known for certain here (its desktop lock may be in any user's
// folders), so no port gives back another's claims, running or stopped: they wait for its return.
TEST_P(Spool, AnotherPortsClaimsWaitForItsReturn) {
    make_port_enabled_table();
    insert_rows(1, 2, "-56");
    {
        auto earlier_service = platform::PortLock::acquire(platform::RunAs::machine, 56);
        ASSERT_TRUE(earlier_service) << earlier_service.error();
    }
    OtherUsersPort desktop(56);
    ASSERT_TRUE(desktop.serving());
    const std::unique_ptr<SecondPort> com55 = second_port("COM55");
    ASSERT_TRUE(com55);
    const std::vector<std::string>& com55_log = com55->log;
    com55->spool.find_table();
    com55->spool.check_spool();
    EXPECT_TRUE(com55->pushed.empty()) << testing::PrintToString(com55_log);
    EXPECT_EQ(rows_with_status("-56"), 2);

    desktop.end();  // COM56 has stopped: still not COM55's to give back
    com55->spool.check_spool();
    EXPECT_TRUE(com55->pushed.empty()) << testing::PrintToString(com55_log);
    EXPECT_EQ(rows_with_status("-56"), 2);
    com55->spool.cancel();

    // COM56 starts again and gives its rows back itself, saying so.
    m_spool->set_port("COM56");
    m_spool->find_table();
    EXPECT_EQ(rows_with_status("0"), 2);
    EXPECT_TRUE(logged("DBSPOOL 2 rows claimed by COM56 given back: COM56 has started again")) << testing::PrintToString(m_log);
    m_spool->check_spool();
    EXPECT_EQ(keys_of(m_pushed), (std::vector<std::string>{"1", "2"}));
}

// Guards against a stopped port's rows waiting behind a whole reading: another port gave them back
// only once it had handed over every row it had read (40 rows, 33 s in one run). Now the stopped
// port's rows stay with it while the other works through its reading, and the port gives them back
// when it starts, before it claims anything: they go out in its first batch.
TEST_P(Spool, ARestartedPortSendsItsClaimsInItsFirstBatch) {
    make_port_enabled_table();
    insert_rows(1, 10, "-13");  // COM13's batch when it was killed
    insert_rows(11, 50);
    auto com13_lock = platform::PortLock::acquire(platform::RunAs::machine, 13);
    ASSERT_TRUE(com13_lock) << com13_lock.error();
    m_spool->find_table();
    m_spool->check_spool();
    *com13_lock = platform::PortLock();  // COM13 is killed while COM2 works through its reading
    for (size_t from = 0; from < m_pushed.size(); from += 10) confirm_all(*m_spool, m_pushed, from);
    m_spool->check_spool();  // a reading of its own again
    EXPECT_EQ(m_pushed.size(), 40u);
    EXPECT_EQ(rows_with_status("-13"), 10) << "COM2 took COM13's rows";
    m_spool->cancel();

    const std::unique_ptr<SecondPort> com13 = second_port("COM13");
    ASSERT_TRUE(com13);
    const std::vector<std::string>& com13_log = com13->log;
    com13->spool.find_table();
    com13->spool.check_spool();
    EXPECT_EQ(keys_of(com13->pushed), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    ASSERT_FALSE(com13_log.empty());
    const auto given_back = std::find(com13_log.begin(), com13_log.end(),
                                      "DBSPOOL 10 rows claimed by COM13 given back: COM13 has started again");
    const auto first_sent = std::find_if(com13_log.begin(), com13_log.end(), [](const std::string& line) {
        return line.rfind("SMS-DB-OUT MsgID ", 0) == 0;
    });
    EXPECT_LT(given_back, first_sent) << testing::PrintToString(com13_log);
    com13->spool.cancel();
}

// Guards against a port whose modem is away holding its claimed rows until it stops: the rows its COMM
// thread gives back (never written to the modem) are ready again for another port, the port reads the
// table no more until its modem works, and a claim it could not release then (the database away too)
// is released before a later scan. The row cut in the middle of its send stays claimed.
TEST_P(Spool, RowsGivenBackByAPortWithoutAModemGoToAnotherPort) {
    make_port_enabled_table();
    insert_rows(1, 4);
    const std::unique_ptr<SecondPort> away = second_port("COM7");
    ASSERT_TRUE(away);
    const std::vector<std::string>& away_log = away->log;
    away->spool.find_table();
    away->spool.check_spool();
    ASSERT_EQ(keys_of(away->pushed), (std::vector<std::string>{"1", "2", "3", "4"}));

    away->spool.modem_away({"2", "3"});
    EXPECT_EQ(rows_with_status("0"), 2);
    EXPECT_EQ(rows_with_status("-7"), 2);
    EXPECT_NE(std::find(away_log.begin(), away_log.end(),
                        "DBSPOOL Rows 2, 3 given back: COM7 has no working modem, and OutgoingSMs is not read until it has one"),
              away_log.end())
        << testing::PrintToString(away_log);
    away->connection.reset();  // the database goes too
    away->spool.modem_away({"4"});
    EXPECT_EQ(away->spool.unreleased_claims(), 1u);
    EXPECT_EQ(rows_with_status("-7"), 2);

    m_spool->find_table();
    m_spool->check_spool();
    EXPECT_EQ(keys_of(m_pushed), (std::vector<std::string>{"2", "3"}));
    confirm_all(*m_spool, m_pushed);
    insert_rows(5, 5);

    // The database is back before the modem: the claim is released, nothing is read.
    auto again = Connection::connect(ConnectOptions::from_string(m_connection_string));
    ASSERT_TRUE(again) << again.error();
    away->connection = std::move(*again);
    away->spool.attach(away->connection);
    away->spool.check_spool();
    EXPECT_EQ(away->spool.unreleased_claims(), 0u);
    EXPECT_EQ(rows_with_status("0"), 2);
    EXPECT_EQ(away->pushed.size(), 4u);

    // The modem works: the cut row's outcome comes first, then the table is read again.
    away->spool.modem_back();
    away->spool.confirm_sent("1", SendStatus::Sent, false);
    away->spool.check_spool();
    std::vector<std::string> keys = keys_of(away->pushed);
    std::sort(keys.begin() + 4, keys.end());  // a reading's order is the database's
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "3", "4", "4", "5"}));
    confirm_all(away->spool, away->pushed, 4);
    EXPECT_EQ(rows_with_status("1"), 5);
    EXPECT_NE(std::find(away_log.begin(), away_log.end(), "DBSPOOL COM7 has a working modem again: OutgoingSMs is read again"),
              away_log.end())
        << testing::PrintToString(away_log);
    away->spool.cancel();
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
