// Stopping the service (SIGTERM) while it is busy: in the middle of a listing of the SIM, at each step
// of a send, and while a rule waits for a program. Nothing that the modem held is lost or doubled, the
// work in progress ends and is recorded before the process ends, and the process ends within its stop
// limit.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "rules/action_types.h"
#include "rules/rule_file.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

namespace dovrel::test {
namespace {

namespace fs = std::filesystem;

// The child processes of pid (every thread's), from /proc.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child) out.push_back(child);
    }
    return out;
}

bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // A zombie has ended; only its parent's wait is missing.
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Guards the stop during a listing: the listing cut off by the stop was taken as complete and its
// messages deleted from the SIM, while the rules that should have stored them were already gone.
TEST_F(SystemE2E, SigtermDuringAListingLosesNothingAndTheNextStartReceivesEachOnce) {
    Pairs expected_in;
    Pairs expected_out;
    std::string first_lines;
    for (int i = 1; i <= 6; ++i) {
        const std::string text = "stored message " + std::to_string(i);
        const std::string pdu = gsm::test::deliver_pdu(kSender, text, false);
        const auto index = control("store SM " + pdu);
        ASSERT_EQ(index.size(), 1u);
        if (i <= 3) {
            first_lines += (first_lines.empty() ? "" : "|") + std::string("+CMGL: ") + std::to_string(i) + ",0,," +
                           std::to_string(gsm::test::tpdu_length(pdu)) + "|" + pdu;
        }
        expected_in.emplace_back("+" + kSender, text);
        expected_out.emplace_back("+" + kSender, "Got: " + text);
    }
    // One storage, so the listing below is the SIM's. The modem sends the first half of it and is
    // still busy with the rest when the stop comes.
    control("cpms +CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
    control("reply 1 AT+CMGL=0 " + first_lines);
    control("clear");
    control("inject +CMTI: \"SM\",1");
    ASSERT_TRUE(wait_for([&] {
        for (const auto& line : control("dump")) {
            if (line == "AT+CMGL=0") return true;
        }
        return false;
    }, 30000));
    signal_service(SIGTERM);
    ASSERT_TRUE(service.waitForFinished(5000));
    for (const auto& line : control("dump")) EXPECT_EQ(line.rfind("AT+CMGD", 0), std::string::npos) << line;
    EXPECT_EQ(control("messages SM").size(), 6u) << "messages deleted though the rules never had them";
    EXPECT_TRUE(stored().empty());

    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    control("inject +CMTI: \"SM\",1");
    account_for(expected_in, expected_out);
}

// Guards the stop time: the main thread waited for a rule's program, so SIGTERM while `sleep 30` ran
// ended the process only after many seconds (and past a service manager's stop time-out). The stop
// waits for a rule run up to its limit (20 s), then ends the program and the process, and the log
// names the run that the next start runs again.
TEST_F(SystemE2E, SigtermWhileARuleRunsAProgramEndsTheProcessAtTheStopLimit) {
    stop_service();
    auto exec = rules::default_record("exec");
    ASSERT_TRUE(exec);
    exec->set("edit:cmdline", "sleep 30");
    exec->set("edit:store_result", "slept");
    ASSERT_TRUE(rules::fio_write(paths.rule_file, rule_file_database(), {exec->to_list()}));
    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();

    deliver(gsm::test::deliver_pdu(kSender, "run the program", false));
    const pid_t service_pid = static_cast<pid_t>(service.processId());
    pid_t sleeper = 0;
    ASSERT_TRUE(wait_for([&] {
        auto children = children_of(service_pid);
        if (children.empty()) return false;
        sleeper = children.front();
        return true;
    }, 30000)) << log();

    QElapsedTimer clock;
    clock.start();
    signal_service(SIGTERM);
    ASSERT_TRUE(service.waitForFinished(40000));
    // The stop limit, and the moment the process then takes to end; well before the program's end.
    EXPECT_LE(clock.elapsed(), 27000);
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(wait_for([&] { return process_gone(sleeper); }, 2000)) << "the program outlived the service";
    const std::regex named("Program \"[^\"]*sleep\" \\(pid " + std::to_string(sleeper) +
                           "\\) is still running: it is ended with the service");
    EXPECT_TRUE(std::regex_search(log(), named)) << log();
    // The DB thread waits for the program, so it cannot say which run: the log says what that leaves.
    EXPECT_NE(log().find("<MISC> Stop limit of 20 s reached: the DB thread is still busy (a program, an SQL "
                         "statement or a plugin): a rule run in progress runs again at the next start"),
              std::string::npos)
        << log();
}

// Where the stop comes.
enum class Moment {
    BeforeThePrompt,  // AT+CMGS=<n> taken; the modem has not shown its prompt yet
    AfterThePrompt,   // the prompt shown; the PDU follows after a short pause
    BeforeTheAnswer,  // the PDU taken and sent; the modem has not said so yet
    InAProgram,       // a rule run has stored the message and waits for a program
};

// What the message in progress came from.
enum class Source { Row, File, RuleAnswer };

struct StopRow {
    const char* name;
    Moment moment;
    Source source;
};

void PrintTo(const StopRow& row, std::ostream* os) { *os << row.name; }

int files_in(const std::string& folder) {
    std::error_code error;
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder, error)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

class SystemOrderlyStopE2E : public SystemE2E, public testing::WithParamInterface<StopRow> {
protected:
    // The rules of the run that the stop finds waiting for a program: the message is stored first, then
    // the program runs, then the sender is answered.
    void write_slow_rules() {
        auto store = rules::default_record("sql");
        ASSERT_TRUE(store);
        store->set("edit:query",
                   rules::lines_to_list("INSERT INTO Messages (peer, body) VALUES ([%Sender%], [%Message%])"));
        auto program = rules::default_record("exec");
        ASSERT_TRUE(program);
        program->set("edit:cmdline", "sleep 3");
        program->set("edit:store_result", "slept");
        auto reply = rules::default_record("rcpt");
        ASSERT_TRUE(reply);
        reply->set("edit:send_to", "[%Sender%]");
        reply->set("edit:msg", rules::lines_to_list("Got: [%Message%]"));
        ASSERT_TRUE(rules::fio_write(paths.rule_file, rule_file_database(),
                                     {store->to_list(), program->to_list(), reply->to_list()}));
    }

    int times_sent(const std::string& text) {
        const Pairs out = sent();
        return static_cast<int>(std::count_if(out.begin(), out.end(), [&](const auto& p) { return p.second == text; }));
    }
};

// Guards the orderly stop: SIGTERM in the middle of a send cut the send off though the modem took the
// PDU, so its outcome was never recorded and the next start sent the message again; in the middle of a
// rule run it cut the run off after its work was done, so the next start ran it (and stored the
// message) again. Now the stop waits for the send's answer and for the run's end: each message goes
// on the air once across the stop and the next start, its spool row or file is confirmed, and no
// journal holds it.
TEST_P(SystemOrderlyStopE2E, EachMessageOnceAcrossTheStopAndTheNextStart) {
    const StopRow& row = GetParam();
    Pairs expected_in;
    Pairs expected_out;
    std::string file;
    std::string text;
    if (row.moment == Moment::InAProgram) {
        stop_service();
        write_slow_rules();
        if (HasFatalFailure()) return;
        start_service();
        ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    }
    control("clear");
    if (row.moment == Moment::BeforeThePrompt || row.moment == Moment::AfterThePrompt) control("hold AT+CMGS=");
    if (row.moment == Moment::BeforeTheAnswer) control("hold AT+CMGS");
    switch (row.source) {
    case Source::Row:
        text = "row cut by the stop";
        sql("INSERT INTO OutgoingSMs VALUES (1, '" + text + "', '+4722222222', 0, 'COM" + std::to_string(kPort) + "')");
        expected_out.emplace_back("+4722222222", text);
        break;
    case Source::File: {
        text = "file cut by the stop";
        expected_out.push_back(drop_spool_file(paths.spool_dir, text));
        file = paths.spool_dir + "probe" + std::to_string(1);
        break;
    }
    case Source::RuleAnswer: {
        const std::string in = row.moment == Moment::InAProgram ? "run cut by the stop" : "answer cut by the stop";
        deliver(gsm::test::deliver_pdu(kSender, in, false));
        expected_in.emplace_back("+" + kSender, in);
        text = "Got: " + in;
        expected_out.emplace_back("+" + kSender, text);
        break;
    }
    }

    const pid_t service_pid = static_cast<pid_t>(service.processId());
    if (row.moment == Moment::InAProgram) {
        ASSERT_TRUE(wait_for([&] { return !children_of(service_pid).empty(); }, 30000)) << log();
    } else {
        ASSERT_TRUE(wait_for([&] { return dump_has(row.moment == Moment::BeforeTheAnswer ? "<PDU> " : "AT+CMGS="); },
                             30000))
            << log();
    }
    if (row.moment == Moment::AfterThePrompt) control("release");
    signal_service(SIGTERM);
    if (row.moment == Moment::BeforeThePrompt || row.moment == Moment::BeforeTheAnswer) {
        // The modem answers once the stop has begun.
        ASSERT_TRUE(log_has("<STATUS> Shut down at ")) << log();
        if (service.state() != QProcess::NotRunning) control("release");
    }
    ASSERT_TRUE(service.state() == QProcess::NotRunning || service.waitForFinished(30000)) << log();
    EXPECT_EQ(service.exitCode(), 0);
    // A process that ended without waiting for the modem leaves its answer held: the next one gets it.
    control("release");
    // The stopped process recorded the outcome before it ended.
    const std::string stopped_log = log();
    const auto stop_at = stopped_log.find("<STATUS> Shut down at ");
    ASSERT_NE(stop_at, std::string::npos) << stopped_log;
    const std::string drained = stopped_log.substr(stop_at);
    if (row.source == Source::Row) {
        EXPECT_NE(drained.find("<SMS-DB-OUT> MsgID 1: Sent"), std::string::npos) << stopped_log;
        EXPECT_EQ(rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), std::vector<std::string>{"1"});
    }
    if (row.source == Source::File) {
        EXPECT_NE(drained.find("<SMS-FILE-OUT> MsgFile " + file + ": Sent"), std::string::npos) << stopped_log;
        EXPECT_FALSE(fs::exists(file));
    }
    if (row.source == Source::RuleAnswer && row.moment != Moment::InAProgram) {
        EXPECT_NE(drained.find("<COMM-INPUT> +CMGS: "), std::string::npos) << stopped_log;
    }
    if (row.moment == Moment::InAProgram) {
        EXPECT_NE(drained.find("---All requested actions are taken---"), std::string::npos) << stopped_log;
        EXPECT_EQ(stored(), expected_in) << "the run ended before the process";
    }
    EXPECT_EQ(files_in(paths.spool_base + ".journal/incoming"), 0) << "a message not run to its end";

    control("replies-clear");
    fs::remove(paths.log_file);
    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    ASSERT_TRUE(wait_for([&] { return times_sent(text) >= 1; }, 30000)) << log();
    // Whatever the next start would send again goes out before a file dropped now: the table is
    // read before the folder, and the journal is queued before the port opens.
    expected_out.push_back(drop_spool_file(paths.spool_dir, "after the next start"));
    ASSERT_TRUE(wait_for([&] { return sent().size() >= expected_out.size(); }, 30000)) << log();
    EXPECT_TRUE(modem_polled_again()) << log();
    EXPECT_EQ(times_sent(text), 1) << "sent again after the stop: " << log();
    EXPECT_EQ(sorted(sent()), sorted(expected_out)) << log();
    EXPECT_EQ(sorted(stored()), sorted(expected_in));
    if (row.source == Source::Row) {
        EXPECT_EQ(rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=1"), std::vector<std::string>{"1"});
    }
    EXPECT_TRUE(wait_for([&] { return files_in(paths.spool_base + ".journal/outgoing") == 0; }, 10000));
    EXPECT_EQ(files_in(paths.spool_base + ".journal/incoming"), 0);
    EXPECT_EQ(control("messages SM"), std::vector<std::string>{}) << "messages left on the modem";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SystemOrderlyStopE2E,
    testing::Values(StopRow{"RowBeforeThePrompt", Moment::BeforeThePrompt, Source::Row},
                    StopRow{"FileAfterThePrompt", Moment::AfterThePrompt, Source::File},
                    StopRow{"AnswerBeforeTheAnswer", Moment::BeforeTheAnswer, Source::RuleAnswer},
                    StopRow{"RowBeforeTheAnswer", Moment::BeforeTheAnswer, Source::Row},
                    StopRow{"RunInAProgram", Moment::InAProgram, Source::RuleAnswer}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::test
