// The AT command engine against the modem simulator on a real pseudo-terminal.

#include "gsm/at/at_engine.h"
#include "gsm/tests/sim_port.h"

#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace dovrel::gsm {
namespace {

using test::SimPort;
using Lines = std::vector<std::string>;

class AtEngineTest : public testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<AtEngine>(log.sink(), test::fast_timings());
        engine->manage(&sim.port(), [this](const std::string& line) {
            bool take = line.rfind("+CMTI:", 0) == 0;
            if (take) {
                unsolicited.push_back(line);
            }
            return take;
        });
        engine->set_default_timeout(test::fast_timings().default_timeout_ms);
    }

    // Runs f from inside the engine's wait for the next command.
    void during_command(std::function<void()> f, int after_ms = 0) { QTimer::singleShot(after_ms, f); }

    SimPort sim;
    test::RecordingLog log;
    Lines unsolicited;
    std::unique_ptr<AtEngine> engine;
};

TEST_F(AtEngineTest, PlainAtReturnsTheEchoWhileEchoIsOn) {
    auto echoed = engine->atcmd("");
    ASSERT_TRUE(echoed.ok()) << echoed.message();
    EXPECT_EQ(echoed.lines(), Lines{"AT"});
    ASSERT_TRUE(engine->atcmd("E0").ok());
    auto quiet = engine->atcmd("");
    ASSERT_TRUE(quiet.ok());
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_EQ(log.texts("output"), (Lines{"AT", "ATE0", "AT"}));
}

TEST_F(AtEngineTest, ListingReturnsHeaderAndPduLinesInOrder) {
    sim.control("store SM 0791947106004034040C9194710600403400009920211131350005C8329BFD06");
    sim.control("store SM 0791947106004034040C9194710600403400009920211131350005C8329BFD07");
    ASSERT_TRUE(engine->atcmd("E0").ok());
    ASSERT_TRUE(engine->atcmd("+CPMS=\"SM\",\"SM\"").ok());
    auto listed = engine->atcmd("+CMGL=0");
    ASSERT_TRUE(listed.ok()) << listed.message();
    ASSERT_EQ(listed.lines().size(), 4u);
    EXPECT_EQ(listed.lines()[0], "+CMGL: 1,0,,24");
    EXPECT_EQ(listed.lines()[2], "+CMGL: 2,0,,24");
    EXPECT_EQ(listed.lines()[3].back(), '7');
}

struct ResultCase {
    const char* name;
    const char* answer;    // the simulator's scripted answer, lines split by |
    bool ok;
    AtError::Kind kind;
    int code;
    Lines data;
};

class AtEngineResultTest : public AtEngineTest, public testing::WithParamInterface<ResultCase> {};

TEST_P(AtEngineResultTest, EndsTheCommandWithTheFinalResult) {
    const auto& c = GetParam();
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control(std::string("reply 1 AT+CTEST ") + c.answer);
    auto result = engine->atcmd("+CTEST");
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(result.lines(), c.data);
    if (!c.ok) {
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().code, c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AtEngineResultTest,
    testing::Values(
        // 27.005 error after AT+CMGS: the number is kept.
        ResultCase{"cms_error", "+CMS ERROR: 304", false, AtError::Kind::CmsError, 304, {}},
        ResultCase{"cme_error", "+CME ERROR: 10", false, AtError::Kind::CmeError, 10, {}},
        ResultCase{"plain_error_keeps_data", "+X: 1|ERROR", false, AtError::Kind::Error, -1, {"+X: 1"}},
        // A dial-style result is a success with what came before it.
        ResultCase{"no_carrier_success", "+X: 1|+X: 2|NO CARRIER", true, AtError::Kind::Error, -1, {"+X: 1", "+X: 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtEngineTest, IndicationDuringACommandGoesToTheHandler) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("reply 1 AT+CSQ +CSQ: 20,99|+CMTI: \"SM\",3|RING|OK");
    auto result = engine->atcmd("+CSQ");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(unsolicited, Lines{"+CMTI: \"SM\",3"});
    // The handler declined RING: it stays a data line of the command.
    EXPECT_EQ(result.lines(), (Lines{"+CSQ: 20,99", "RING"}));
}

TEST_F(AtEngineTest, LinesAfterTheFinalResultAreNotTheCommandsData) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    // One write from the modem: the answer, its result, and a line that belongs to nothing.
    sim.control("reply 1 AT+CSQ +CSQ: 20,99|OK|+CREG: 1|ERROR");
    auto result = engine->atcmd("+CSQ");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.lines(), Lines{"+CSQ: 20,99"});
    auto next = engine->atcmd("+GMM");
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.lines(), Lines{"SIM-1"});
}

TEST_F(AtEngineTest, IndicationWhileIdleGoesToTheHandler) {
    QSignalSpy spy(&sim.sim(), &modemsim::ModemSim::command_received);
    sim.control("inject +CMTI: \"SM\",7");
    QElapsedTimer clock;
    clock.start();
    while (unsolicited.empty() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(unsolicited, Lines{"+CMTI: \"SM\",7"});
}

TEST_F(AtEngineTest, SplitsCrLfAndCrLfEndings) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("reply 1 AT+CTEST -");
    during_command([this] { sim.control("raw 2B413A20310D2B423A20320A2B433A20330D0A0D0A4F4B0D0A"); });
    auto result = engine->atcmd("+CTEST");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.lines(), (Lines{"+A: 1", "+B: 2", "+C: 3"}));
    for (const auto& text : log.texts("input")) {
        EXPECT_FALSE(text.empty());
    }
}

TEST_F(AtEngineTest, PromptModeWritesTheTextWithoutLineEnd) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    const std::string pdu = "0001000791942143F5000005C8329BFD06";
    auto result = engine->atcmd_prompt("+CMGS=16", pdu + '\x1a');
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.lines(), Lines{"+CMGS: 1"});
    // The simulator got the PDU straight after the prompt: nothing (no CR) before the next command.
    ASSERT_TRUE(engine->atcmd("").ok());
    EXPECT_EQ(sim.dialogue(), (Lines{"ATE0", "AT+CMGS=16", "<PDU> " + pdu, "AT"}));
}

TEST_F(AtEngineTest, SilenceEndsTheCommandWithTimeoutError) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("silence on");
    auto result = engine->atcmd("+CSQ", 100);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.timed_out());
    EXPECT_EQ(result.message(), "TIMEOUT ERROR");
}

TEST_F(AtEngineTest, PromptThatNeverMatchesTimesOutAndIsCancelled) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    // An answer line without the prompt: the engine must not write the PDU.
    sim.control("reply 1 AT+CMGT= -");
    during_command([this] { sim.control("raw 2B57414954"); });  // "+WAIT", no line end
    auto result = engine->atcmd_prompt("+CMGT=16", "00\x1a", 150);
    EXPECT_TRUE(result.timed_out());
    ASSERT_TRUE(engine->atcmd("").ok());
    // Regression: after a time-out in prompt mode the modem gets ESC, never the stale PDU.
    auto dialogue = sim.dialogue();
    EXPECT_EQ(dialogue.back(), "AT");
    for (const auto& line : dialogue) {
        EXPECT_EQ(line.find("00\x1a"), std::string::npos);
    }
}

TEST_F(AtEngineTest, PromptTimeoutCancelsTheModemsPduEntry) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    // The modem enters PDU entry but its prompt is lost on the line.
    sim.control("reply 1 AT+CMGS= -");
    auto result = engine->atcmd_prompt("+CMGS=16", "0001000791942143F5000005C8329BFD06\x1a", 150);
    EXPECT_TRUE(result.timed_out());
    // Regression: without ESC the next command would be swallowed as PDU text.
    auto next = engine->atcmd("+GMM");
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_EQ(next.lines(), Lines{"SIM-1"});
    EXPECT_EQ(sim.dialogue(), (Lines{"ATE0", "AT+CMGS=16", "<ESC>", "AT+GMM"}));
}

TEST_F(AtEngineTest, LateAnswerNeverBecomesTheNextCommandsResult) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("reply 1 AT+CGMI -");
    auto first = engine->atcmd("+CGMI", 100);
    ASSERT_TRUE(first.timed_out());
    // The modem wakes up and answers the old command just before the next one is written.
    sim.control("inject LateMaker|OK");
    auto second = engine->atcmd("+GMM");
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(second.lines(), Lines{"SIM-1"});
}

TEST_F(AtEngineTest, TimeoutCountsSilenceNotTotalDuration) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("reply 1 AT+CTEST -");
    // Eight lines 150 ms apart take longer than the 500 ms time-out, but the line is never silent that long.
    auto* timer = new QTimer(engine.get());
    int sent = 0;
    QObject::connect(timer, &QTimer::timeout, [&] {
        sim.control(++sent < 8 ? "inject +LINE: " + std::to_string(sent) : "inject OK");
        if (sent >= 8) {
            timer->stop();
        }
    });
    timer->start(150);
    QElapsedTimer clock;
    clock.start();
    auto result = engine->atcmd("+CTEST", 500);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.lines().size(), 7u);
    EXPECT_GT(clock.elapsed(), 500);
}

TEST_F(AtEngineTest, HangUpIsOnePortFailureNotAFloodOfReadErrors) {
    QSignalSpy failed(engine.get(), &AtEngine::port_failed_signal);
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("reply 1 AT+CSQ -");
    during_command([this] { sim.sim().hang_up(); }, 20);
    QElapsedTimer clock;
    clock.start();
    auto result = engine->atcmd("+CSQ", 5000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AtError::Kind::PortFailure);
    EXPECT_LT(clock.elapsed(), 4000);  // not the time-out: the hang-up itself ends the command
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 1);
    int errors = 0;
    for (const auto& text : log.texts("input")) {
        errors += text.rfind("<ERR> ", 0) == 0;
    }
    EXPECT_EQ(errors, 1);
    auto after = engine->atcmd("");
    EXPECT_EQ(after.error().kind, AtError::Kind::PortFailure);
}

TEST_F(AtEngineTest, HangUpWhileIdleIsReportedOnce) {
    QSignalSpy failed(engine.get(), &AtEngine::port_failed_signal);
    QSignalSpy port_errors(&sim.port(), &QSerialPort::errorOccurred);
    sim.sim().hang_up();
    ASSERT_TRUE(failed.wait(5000));
    // A port left reporting its error would do so at every turn of the event loop.
    ASSERT_TRUE(dovrel::test::posted_events_served());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(engine->port_failed());
    // Regression: the failed port kept reporting its read error thousands of times a second.
    EXPECT_FALSE(sim.port().isOpen());
    EXPECT_LT(port_errors.count(), 10);
}

TEST_F(AtEngineTest, CommandDuringAnotherCommandsWaitIsRefused) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    std::optional<AtResult> nested;
    during_command([&] { nested = engine->atcmd("+GMM"); });
    sim.control("reply 1 AT+CSQ -");
    during_command([this] { sim.control("inject +CSQ: 9,99|OK"); }, 30);
    auto outer = engine->atcmd("+CSQ");
    ASSERT_TRUE(outer.ok()) << outer.message();
    EXPECT_EQ(outer.lines(), Lines{"+CSQ: 9,99"});
    ASSERT_TRUE(nested.has_value());
    EXPECT_FALSE(nested->ok());
    EXPECT_EQ(sim.dialogue(), (Lines{"ATE0", "AT+CSQ"}));
}

TEST_F(AtEngineTest, StopEndsTheWaitAsAFailureAndWritesNothingMore) {
    ASSERT_TRUE(engine->atcmd("E0").ok());
    sim.control("reply 1 AT+CSQ -");
    during_command([this] { engine->stop(); }, 30);
    auto cut = engine->atcmd("+CSQ");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.message(), "INTERRUPTED ERROR");
    auto later = engine->atcmd("+GMM");
    EXPECT_TRUE(later.not_sent());
    EXPECT_EQ(sim.dialogue(), (Lines{"ATE0", "AT+CSQ"}));
    // A new channel starts afresh.
    engine->manage(&sim.port());
    EXPECT_TRUE(engine->atcmd("+GMM").ok());
}

TEST_F(AtEngineTest, PinNeverReachesTheLog) {
    sim.control("pin 4711");
    auto result = engine->atcmd("+CPIN=4711");  // echo is still on: the modem repeats the PIN
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_FALSE(log.contains("4711"));
    EXPECT_EQ(log.texts("output"), Lines{"AT+CPIN=<pin code hidden from log>"});
    EXPECT_EQ(log.texts("input").front(), "AT+CPIN=<pin code hidden from log>");
}

// Any QIODevice will do: here a local socket whose far end plays the modem, then goes away.
TEST(AtEngineDeviceTest, EndOfFileOnAnyDeviceIsAPortFailure) {
    QLocalServer server;
    const QString path = QString::fromStdString(dovrel::test::make_scratch_subdir("socket")) + "/modem";
    ASSERT_TRUE(server.listen(path));
    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket* modem = server.nextPendingConnection();
    QObject::connect(modem, &QLocalSocket::readyRead, [modem] {
        if (modem->readAll().contains("AT\r")) {
            modem->write("\r\nOK\r\n");
        }
    });
    test::RecordingLog log;
    AtEngine engine(log.sink(), test::fast_timings());
    engine.manage(&client);
    engine.set_default_timeout(test::fast_timings().default_timeout_ms);
    ASSERT_TRUE(engine.atcmd("").ok());
    QTimer::singleShot(20, modem, [modem] { modem->disconnectFromServer(); });
    auto result = engine.atcmd("+CSQ", 5000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AtError::Kind::PortFailure);
    EXPECT_EQ(log.texts("input").back(), "<ERR> end of file");
}

// The one test on real timings: the 300 ms pause before the PDU and the 14 s default time-out.
TEST(AtEngineRealTimingTest, PromptPauseAndDefaultTimeout) {
    SimPort sim;
    test::RecordingLog log;
    AtEngine engine(log.sink(), AtTimings{});
    engine.manage(&sim.port());
    engine.set_default_timeout(AtTimings{}.default_timeout_ms);
    ASSERT_TRUE(engine.atcmd("E0").ok());
    QElapsedTimer clock;
    clock.start();
    auto result = engine.atcmd_prompt("+CMGS=16", "0001000791942143F5000005C8329BFD06\x1a",
                                      AtTimings{}.send_timeout_ms);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_GE(clock.elapsed(), 300);
}

} // namespace
} // namespace dovrel::gsm

namespace dovrel::gsm {
namespace {

// Guards the release of the modem thread at shutdown: the quit ended the command's wait, which then
// returned the lines read so far as a success, and every later command "succeeded" at once.
TEST(AtEngineThreadTest, QuitOfTheThreadDuringAWaitIsAFailureAndNothingIsWrittenAfter) {
    test::SimPort sim;
    sim.control("reply 1 AT+CMGL -");
    std::optional<AtResult> cut;
    std::optional<AtResult> after;
    QThread* main_thread = QThread::currentThread();
    std::unique_ptr<QThread> thread(QThread::create([&] {
        AtEngine engine(nullptr, test::fast_timings());
        engine.manage(&sim.port());
        engine.set_default_timeout(60000);
        cut = engine.atcmd("+CMGL=0");
        after = engine.atcmd("+CMGD=1");
        engine.release();
        sim.port().moveToThread(main_thread);
    }));
    sim.port().moveToThread(thread.get());
    thread->start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !sim.dialogue().empty(); }, 5000));
    thread->quit();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return thread->isFinished(); }, 5000));
    ASSERT_TRUE(cut.has_value());
    EXPECT_FALSE(cut->ok());
    EXPECT_EQ(cut->message(), "INTERRUPTED ERROR");
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->not_sent());
    EXPECT_EQ(sim.dialogue(), std::vector<std::string>{"AT+CMGL=0"});
}

} // namespace
} // namespace dovrel::gsm
