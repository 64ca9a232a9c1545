// A desktop service process on the modem simulator program: it receives, sends, takes a caller id
// and notices the line hanging up. The service runs with its real waits.

#include "gsm/tests/comm_pdus.h"
#include "platform/ipc_client.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "testsupport/failure_report.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include "testsupport/modemsim_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace dovrel::gsm::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

// End-to-end test of the desktop service against the modem simulator, with the service's real
// waits. SetUp starts the simulator, takes the device path from its first output line, and writes
// port 3's settings and an empty rule table. The test then launches the service, drives the modem
// through the simulator's control path, and waits for lines in the service log. occurrences counts
// matches of a needle, overlapping ones included.
int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // Each search restarts one character after the last match, so overlaps count: "aaa" with
    // needle "aa" gives 2.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class CommServiceE2E : public testing::Test {
protected:
    void SetUp() override {
        const std::string dir = dovrel::test::make_scratch_subdir("modemsim");
        control_path = QString::fromStdString(dir + "/control");
        sim.setProgram(QString::fromLocal8Bit(qgetenv("MODEMSIM")));
        sim.setArguments({"--control", control_path});
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(10000));
        // The simulator's first output line is the pseudo-terminal it serves, and it must start
        // with "/dev/".
        ASSERT_TRUE(sim.waitForReadyRead(10000));
        device = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
        ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;

        paths = port_paths(RunAs::desktop, 3);
        fs::create_directories(fs::path(paths.spool_base).parent_path());
        // A rule file holding only its header line, so the service has a rule table with no rules.
        std::ofstream(paths.rule_file) << "DVRv1.00\n\n";  // an empty rule table
        ASSERT_TRUE(registry.write(Hive::current_user, port_key(3), "PortSettings", "19200,n,8,1,none").ok());
        ASSERT_TRUE(registry.write(Hive::current_user, port_key(3), "Device", device).ok());
        // The caller identification step of the test depends on this setting.
        ASSERT_TRUE(registry.write(Hive::current_user, port_key(3), "Plugin.special", "handleincoming 1").ok());
        auto env = QProcessEnvironment::systemEnvironment();
        // Dropping these variables keeps the service from using a display or platform plugin
        // inherited from the test's environment.
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        service.setProcessEnvironment(env);
        // On failure, TearDown prints the watched processes' output and this log.
        report.watch("desktop process", &service, paths.log_file);
        report.watch("modem simulator", &sim);
    }

    void TearDown() override {
        // Kills whichever process still runs, so neither outlives the test.
        for (QProcess* p : {&service, &sim}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        report.print_if_failed();
    }

    std::vector<std::string> control(const std::string& command) {
        return dovrel::test::modemsim_control(control_path.toStdString(), command);
    }

    bool log_has(const std::string& needle, int ms = 30000) {
        // Rereads the whole log every 50 ms until the needle appears or ms runs out.
        return dovrel::test::wait_until(
            [&] { return dovrel::test::read_text_file(paths.log_file).find(needle) != std::string::npos; }, ms, 50);
    }

    QString control_path;
    std::string device;
    Registry registry;
    PortPaths paths;
    QProcess sim;
    QProcess service;
    dovrel::test::FailureReport report;
};

TEST_F(CommServiceE2E, ReceivesSendsTakesACallerAndNoticesAHangUp) {
    ASSERT_TRUE(dovrel::test::start_dovrel(service, {"-MODE=DS", "COM3"}));
    // This log line appears only once the port is open and the modem has been identified.
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << dovrel::test::read_text_file(paths.log_file);

    const std::string single = deliver_pdu("4712345678", "single one", false);
    control("store SM " + single);
    control("inject +CMTI: \"SM\",1");
    EXPECT_TRUE(log_has("New (unread) PDU: " + single));

    const std::string ucs2 = deliver_pdu("4712345678", "Ελληνικά", true);
    // In an injected line, "|" separates the +CMT header, which gives the TPDU length, from the
    // PDU line.
    control("inject +CMT: ," + std::to_string(tpdu_length(ucs2)) + "|" + ucs2);
    EXPECT_TRUE(log_has("Received PDU: +CMT: ,"));

    auto sent = ipc_send("dovrel.com3", "::pass_outgoing {+4712345678 {Hello from the service}}");
    EXPECT_TRUE(sent.ok()) << sent.error();
    (void)dovrel::test::wait_until([&] { return !control("sent").empty(); }, 30000, 100);
    EXPECT_EQ(control("sent").size(), 1u);

    control("inject RING|+CLIP: \"+4799988877\",145");
    control("inject RING|+CLIP: \"+4799988877\",145");
    EXPECT_TRUE(log_has("Received Caller Identification: +4799988877/145"));
    EXPECT_TRUE(log_has("ATH"));

    // The simulator drops the line, and the service must close the channel and plan to reopen it.
    control("hangup");
    EXPECT_TRUE(log_has("Forcefully closing channel..."));
    EXPECT_TRUE(log_has("Will be reopened in 15 sec..."));
    EXPECT_EQ(occurrences(dovrel::test::read_text_file(paths.log_file), "Received Caller Identification:"), 1);
}

} // namespace
} // namespace dovrel::gsm::test
