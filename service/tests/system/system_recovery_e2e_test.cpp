// The service stopped (SIGTERM) or killed (SIGKILL) at each step of a send and during a listing, then
// started again: the modem, whatever state the ended process left it in, answers the new process at
// once, which sends and receives within one modem initialisation. And a rule file of random bytes at
// start: the SIM keeps its messages until a rule file loads, mail to send is taken all the same.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "testsupport/scratch_env.h"

#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace dovrel::test {
namespace {

enum class Step {
    WaitingForThePrompt,       // AT+CMGS=<n> written; the modem has not shown its prompt yet
    InThePauseAfterThePrompt,  // the prompt is shown; the PDU follows after a short pause
    WaitingForTheAnswer,       // the PDU is written; the modem has not answered yet
    InAListing,                // AT+CMGL answered in part
};

struct KillRow {
    const char* name;
    int signal;
    Step step;
};

void PrintTo(const KillRow& row, std::ostream* os) { *os << row.name; }

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class SystemKilledE2E : public SystemE2E, public testing::WithParamInterface<KillRow> {
protected:
    // Polls the simulator without pausing: the window after the prompt is a fraction of a second.
    bool wait_tightly_for(const std::string& prefix, int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (dump_has(prefix)) return true;
            QThread::msleep(2);
        }
        return false;
    }

    void end_service(int signal) {
        if (signal == SIGKILL) {
            service.kill();
        } else {
            signal_service(signal);
        }
        // An orderly stop waits for the modem's answer to a send in progress, up to its limit (20 s).
        ASSERT_TRUE(service.waitForFinished(signal == SIGTERM ? 40000 : 5000));
    }

    void spool_row(int id, const std::string& text) {
        sql("INSERT INTO OutgoingSMs VALUES (" + std::to_string(id) + ", '" + text + "', '+4722222222', 0, 'COM" +
            std::to_string(kPort) + "')");
    }
};

// Guards against the modem being left waiting for a PDU by a process that ended between AT+CMGS and
// the PDU: the next start's AT&F and AT went into the PDU entry, got no answer, and the port was
// reopened for ever. Now the entry is cancelled when the port opens: the next start initialises the
// modem once and then sends and receives. (Names stay short: the test's folder holds a socket.)
TEST_P(SystemKilledE2E, OneInitThenBothWays) {
    const KillRow& row = GetParam();
    Pairs expected_in;
    Pairs expected_out;
    control("clear");
    if (row.step == Step::InAListing) {
        std::vector<std::string> pdus;
        for (int i = 1; i <= 2; ++i) {
            const std::string text = "stored before the stop " + std::to_string(i);
            pdus.push_back(gsm::test::deliver_pdu(kSender, text, false));
            expected_in.emplace_back("+" + kSender, text);
            expected_out.emplace_back("+" + kSender, "Got: " + text);
        }
        // The modem sends the first message of the listing and is still busy with the rest. Set up
        // before the messages are stored: the service polls on its own too, and a poll that listed
        // them whole would leave the stop a rule run to cut off instead of a listing (a run cut off is
        // run again at the next start: at least once, not the once this scenario counts).
        control("cpms +CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
        control("reply 1 AT+CMGL=0 +CMGL: 1,0,," + std::to_string(gsm::test::tpdu_length(pdus[0])) + "|" + pdus[0]);
        control("clear");
        for (const auto& pdu : pdus) ASSERT_EQ(control("store SM " + pdu).size(), 1u);
        ASSERT_EQ(control("messages SM").front().rfind("1 ", 0), 0u) << "the listing names the first message 1";
        control("inject +CMTI: \"SM\",1");
        ASSERT_TRUE(wait_for([&] { return dump_has("AT+CMGL=0"); }, 30000)) << log();
    } else {
        if (row.step == Step::WaitingForThePrompt) control("reply 1 AT+CMGS= -");
        if (row.step == Step::WaitingForTheAnswer) control("reply 1 AT+CMGS -");
        spool_row(1, "queued before the stop");
        expected_out.emplace_back("+4722222222", "queued before the stop");
        const std::string seen = row.step == Step::WaitingForTheAnswer ? "<PDU> " : "AT+CMGS=";
        ASSERT_TRUE(wait_tightly_for(seen, 30000)) << log();
        if (row.step == Step::InThePauseAfterThePrompt) {
            // Frozen where it stands, so that the step can be checked before it ends.
            signal_service(SIGSTOP);
            ASSERT_FALSE(dump_has("<PDU> ")) << "the PDU was written before the process could be stopped";
        }
    }
    end_service(row.signal);
    if (row.signal == SIGTERM && row.step != Step::InAListing) {
        // The modem never answered: the stop limit ended the wait, and the log names the message.
        EXPECT_NE(log().find("<MISC> Stop limit of 20 s reached: the message to +4722222222 (queued before the "
                             "stop) is still being sent: it may go out again at the next start"),
                  std::string::npos)
            << log();
    }
    if (row.step != Step::WaitingForTheAnswer && row.step != Step::InAListing) {
        EXPECT_FALSE(dump_has("<PDU> ")) << "the modem must be left waiting for its PDU";
    }
    EXPECT_TRUE(sent().empty());

    control("replies-clear");
    control("clear");
    // The ended process's log would answer for the new one until the new one starts its own.
    std::filesystem::remove(paths.log_file);
    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    spool_row(2, "queued after the restart");
    expected_out.emplace_back("+4722222222", "queued after the restart");
    deliver(gsm::test::deliver_pdu(kSender, "received after the restart", false));
    expected_in.emplace_back("+" + kSender, "received after the restart");
    expected_out.emplace_back("+" + kSender, "Got: received after the restart");
    account_for(expected_in, expected_out);

    const std::string new_log = log();
    EXPECT_EQ(count_of(new_log, "<STATUS> Port opened"), 1) << new_log;
    EXPECT_EQ(count_of(new_log, "Forcefully closing channel..."), 0) << new_log;
    int resets = 0;
    for (const auto& line : control("dump")) resets += line == "AT&F" ? 1 : 0;
    EXPECT_EQ(resets, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SystemKilledE2E,
    testing::Values(KillRow{"TermAwaitingPrompt", SIGTERM, Step::WaitingForThePrompt},
                    KillRow{"TermAwaitingAnswer", SIGTERM, Step::WaitingForTheAnswer},
                    KillRow{"TermInListing", SIGTERM, Step::InAListing},
                    KillRow{"KillAwaitingPrompt", SIGKILL, Step::WaitingForThePrompt},
                    KillRow{"KillInPromptPause", SIGKILL, Step::InThePauseAfterThePrompt},
                    KillRow{"KillAwaitingAnswer", SIGKILL, Step::WaitingForTheAnswer}),
    [](const auto& info) { return std::string(info.param.name); });

class SystemDamagedRulesE2E : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        smtp_port = enable_smtp_server(key);
        ASSERT_GT(smtp_port, 0);
        std::mt19937 random(20261215);
        std::string bytes;
        for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
        std::ofstream(paths.rule_file, std::ios::binary | std::ios::trunc) << bytes;
    }
    int smtp_port = 0;
};

// Guards against a damaged rule file at start consuming every message: the service logged nothing,
// started no SMTP or SOAP listener, emptied the SIM and ran each message through an empty rule table.
TEST_F(SystemDamagedRulesE2E, SimKeepsItsMessagesUntilARuleFileLoadsAndMailIsSentMeanwhile) {
    ASSERT_TRUE(log_has("<STATUS> Rule file not loaded, no message is taken from the modem until one loads: Wrong "
                        "file format or version"))
        << log();
    control("clear");
    const std::string pdu = gsm::test::deliver_pdu(kSender, "waits for the rules", false);
    deliver(pdu);
    // The announcement makes the modem thread poll at once: its check is the plain AT.
    ASSERT_TRUE(wait_for([&] {
        for (const auto& line : control("dump")) {
            if (line == "AT") return true;
        }
        return false;
    }, 30000));

    // Mail to send is taken, and the web server runs.
    ASSERT_TRUE(send_mail(smtp_port, "4744444444@x", "sent by mail"));
    ASSERT_TRUE(wait_for([&] { return sent().size() == 1; }, 30000));
    EXPECT_GT(web_port(), 0);
    for (const auto& line : control("dump")) EXPECT_NE(line.rfind("AT+CMGL", 0), 0u) << line;
    EXPECT_EQ(control("messages SM").size(), 1u) << "a message was taken while no rules were loaded";
    EXPECT_TRUE(stored().empty());

    // The first good rule file starts reception.
    write_rules("Got: [%Message%]");
    signal_service(SIGHUP);
    account_for({{"+" + kSender, "waits for the rules"}},
                {{"+4744444444", "sent by mail"}, {"+" + kSender, "Got: waits for the rules"}});
}

} // namespace
} // namespace dovrel::test
