// Stopping the service (SIGTERM) while it is busy: in the middle of a listing of the SIM, and while a
// rule waits for a program. Nothing that the modem held is lost or doubled, and the process ends
// within its stop time.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "rules/action_types.h"
#include "rules/rule_file.h"

#include <QElapsedTimer>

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
// ended the process only after many seconds (and past a service manager's stop time-out).
TEST_F(SystemE2E, SigtermWhileARuleRunsAProgramEndsTheProcessWithinTheStopTime) {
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
    ASSERT_TRUE(service.waitForFinished(5000));
    EXPECT_LE(clock.elapsed(), 1200);
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(wait_for([&] { return process_gone(sleeper); }, 2000)) << "the program outlived the service";
    const std::regex named("Program \"[^\"]*sleep\" \\(pid " + std::to_string(sleeper) +
                           "\\) is still running: it is ended with the service");
    EXPECT_TRUE(std::regex_search(log(), named)) << log();
}

} // namespace
} // namespace dovrel::test
