// Two ports of one spool table, each as the service runs it: a DB thread (rules with an SQL action on
// a SQLite file, the outgoing spool) and a COMM thread (the modem worker on an in-process modem
// simulator) behind a ServiceBus of its own, with the main thread's side recorded. Times are shrunk.

#include "bus/service_bus.h"
#include "bus/worker_services.h"
#include "bus/worker_thread.h"
#include "gsm/comm/modem_worker.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/tests/sim_port.h"
#include "odbc/connection.h"
#include "rules/rule_file.h"
#include "service/db/db_thread_worker.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"
#include "testsupport/service_doubles.h"
#include "testsupport/wait_until.h"
#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::service {
namespace {

using Sent = std::vector<std::pair<std::string, std::string>>;  // (recipient, text) of each PDU

// How long a port may be without a working modem here before its claimed rows go back.
constexpr int kAwayLimitMs = 1500;

class TablePort {
public:
    TablePort(int number, const std::string& rule_file) : m_number(number), m_bus(&m_main_object, &main) {
        std::string error;
        EXPECT_TRUE(m_sim.open(&error)) << error;
        m_control = std::make_unique<modemsim::SimControl>(m_sim);
        gsm::comm::ModemWorkerOptions modem;
        modem.timings = gsm::test::fast_timings();
        modem.timings.check_timeout_ms = 600;  // room for a loaded machine before a recovery
        modem.timings.away_limit_ms = kAwayLimitMs;
        m_comm = std::make_unique<WorkerThread<CommWorker>>(
            "COMM", std::make_unique<gsm::comm::ModemWorker>(
                        comm_services(m_bus), [device = m_sim.device_path()](int) { return device; }, modem));
        DbThreadOptions db;
        db.spool_timings.second = std::chrono::milliseconds(50);
        m_db = std::make_unique<WorkerThread<DbWorker>>("DB", std::make_unique<DbThreadWorker>(db_thread_services(m_bus), db));
        m_bus.attach_comm(m_comm->worker());
        m_bus.attach_db(m_db->worker());

        RulesLoad load;
        load.rule_file = rule_file;
        load.config = config();
        load.last_file = rule_file;
        std::optional<Status> loaded;
        m_bus.read_dvr(load, [&](Status s) { loaded = s; });
        EXPECT_TRUE(test::wait_until([&] { return loaded.has_value(); }, 20000));
        EXPECT_TRUE(loaded && *loaded) << (loaded ? loaded->error() : "not loaded");
        m_bus.setioport(config());
    }

    ~TablePort() {
        m_bus.detach_comm();
        m_bus.detach_db();
        m_comm.reset();
        m_db.reset();
    }

    std::string name() const { return "COM" + std::to_string(m_number); }

    bool modem_runs() {
        return test::wait_until([&] { return main.statistics["isModemInitialized"] == 1; }, 20000);
    }

    void sim_control(const std::string& line) {
        auto out = m_control->execute(line);
        EXPECT_EQ(out.back(), "OK") << line;
    }

    Sent sent() const {
        Sent out;
        for (const auto& hex : m_sim.sent()) {
            auto record = gsm::pdu::parse(hex);
            EXPECT_TRUE(record) << hex;
            if (record) out.emplace_back(record->peer, record->text);
        }
        return out;
    }

    std::string log() const {
        std::string text;
        for (const auto& line : main.lines) text += "<" + line.topic + "> " + line.text + "\n";
        return text;
    }

    test::RecordingMain main;

private:
    PortConfiguration config() const { return PortConfiguration{name(), "19200,n,8,1,none", {}}; }

    int m_number;
    QObject m_main_object;
    ServiceBus m_bus;
    modemsim::ModemSim m_sim;
    std::unique_ptr<modemsim::SimControl> m_control;
    std::unique_ptr<WorkerThread<CommWorker>> m_comm;
    std::unique_ptr<WorkerThread<DbWorker>> m_db;
};

class SharedTablePorts : public testing::Test {
protected:
    void SetUp() override {
        test::install_odbc_config();
        m_dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        auto db = odbc::Connection::connect(
            odbc::ConnectOptions::from_string(test::sqlite_connection_string(m_dir + "/spool.db")));
        ASSERT_TRUE(db) << db.error();
        m_db = std::move(*db);
        sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(100), MsgTarget VARCHAR(40), MsgStatus INTEGER, "
            "MsgPort VARCHAR(10))");
        sql("CREATE TABLE DovrelSettings (SPOOLCHECKINTERVAL VARCHAR(10))");
        sql("INSERT INTO DovrelSettings VALUES ('1')");
        m_rule_file = m_dir + "/active.dvr";
        ASSERT_TRUE(rules::fio_write(m_rule_file, "file:spool.db", {"sql {log it} {} {edit:query {SELECT 1}}"}));
    }

    void sql(const std::string& text) {
        auto r = m_db->run(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
    }

    // MsgID|MsgStatus of every row, in key order; empty while the service holds the file's lock.
    std::vector<std::string> statuses() {
        auto r = m_db->run("SELECT MsgID, MsgStatus FROM OutgoingSMs ORDER BY MsgID");
        std::vector<std::string> out;
        if (!r) return out;
        for (const auto& row : r->rows) out.push_back(row[0].text() + "|" + row[1].text());
        return out;
    }

    int rows_with_status(const std::string& status) {
        auto r = m_db->run("SELECT COUNT(*) FROM OutgoingSMs WHERE MsgStatus=" + status);
        return r && !r->rows.empty() ? std::stoi(r->rows[0][0].text()) : -1;
    }

    std::string m_dir;
    std::string m_rule_file;
    std::unique_ptr<odbc::Connection> m_db;
};

// Guards against a port whose modem has gone silent holding the rows it claimed for as long as the
// modem stays away: the other port of the table never got them. Rows the silent port never wrote to
// its modem go back to the table after the limit and the other port sends them; the one cut in the
// middle of its send stays with the silent port, which sends it again when its modem answers (the
// modem may have taken it: at least once). Nothing else goes out twice.
TEST_F(SharedTablePorts, RowsOfAPortWithoutAModemAreSentByTheOther) {
    TablePort silent(1, m_rule_file);
    ASSERT_TRUE(silent.modem_runs()) << silent.log();
    silent.sim_control("silence after-send 1");
    // All five in one statement: the port's next reading claims them together (rows inserted one by
    // one may be read after the first, and the other port would then find the rest unclaimed).
    Sent expected;
    std::string values;
    for (int id = 1; id <= 5; ++id) {
        const std::string target = "+4790000" + std::to_string(id);
        const std::string text = "row " + std::to_string(id);
        expected.emplace_back(target, text);
        values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(id) + ", '" + text + "', '" + target +
                  "', 0, 'ANY')";
    }
    sql("INSERT INTO OutgoingSMs VALUES " + values);
    ASSERT_TRUE(test::wait_until([&] { return silent.sent().size() == 1; }, 20000)) << silent.log();
    const auto cut = silent.sent()[0];

    TablePort other(2, m_rule_file);
    ASSERT_TRUE(other.modem_runs()) << other.log();
    ASSERT_TRUE(test::wait_until([&] { return other.sent().size() == 4; }, 60000))
        << silent.log() << "\n--- other ---\n" << other.log() << testing::PrintToString(statuses());
    Sent both = silent.sent();
    for (const auto& pair : other.sent()) both.push_back(pair);
    std::sort(both.begin(), both.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(both, expected);
    EXPECT_TRUE(silent.main.contains(" given back: ")) << silent.log();
    // The cut one waits for the silent port's modem, claimed: its outcome is not known.
    ASSERT_TRUE(test::wait_until([&] { return rows_with_status("1") == 4; }, 10000)) << testing::PrintToString(statuses());
    EXPECT_EQ(rows_with_status("-1"), 1) << testing::PrintToString(statuses());

    // The modem answers again: the cut one goes out a second time, and the port reads the table again.
    silent.sim_control("silence off");
    ASSERT_TRUE(silent.modem_runs()) << silent.log();
    sql("INSERT INTO OutgoingSMs VALUES (6, 'for COM1 alone', '+47900006', 0, 'COM1')");
    const std::vector<std::string> all_sent{"1|1", "2|1", "3|1", "4|1", "5|1", "6|1"};
    ASSERT_TRUE(test::wait_until([&] { return statuses() == all_sent; }, 30000))
        << testing::PrintToString(statuses()) << silent.log();
    EXPECT_EQ(silent.sent(), (Sent{cut, cut, {"+47900006", "for COM1 alone"}})) << silent.log();
    EXPECT_EQ(other.sent().size(), 4u) << other.log();
}

} // namespace
} // namespace dovrel::service
