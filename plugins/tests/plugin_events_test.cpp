// Tcl's events in a plugin run from the owning thread's Qt event loop: timers, file events on a real
// loopback socket, background errors; and a thread that waits for nothing is not woken.

#include "plugins/tests/plugin_fixture.h"
#include "testsupport/missing_tool.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dovrel::plugins {
namespace {

using PluginEvents = PluginFixture;

TEST_F(PluginEvents, AfterFiresFromTheEventLoop) {
    write_plugin("timer",
                 "proc incoming_sms {record} {\n"
                 "    after 100 [list LOG PLUGINS \"later [dict get $record text]\"]\n"
                 "    after idle {LOG PLUGINS idle}\n"
                 "}\n");
    m_host->load_plugins(enabling("timer 1"));
    m_host->incoming_sms(IncomingRecord({{"text", "one"}, {"peer", "+4711"}}));
    EXPECT_FALSE(logged("PLUGINS|later one"));
    ASSERT_TRUE(test::wait_until([&] { return logged("PLUGINS|later one"); }, 5000)) << testing::PrintToString(m_lines);
    EXPECT_EQ(lines_of("PLUGINS"), (std::vector<std::string>{"Loaded timer", "idle", "later one"}));
}

// Timers of different lengths, the later one made first, fire in the order of their times.
TEST_F(PluginEvents, TimersFireInTheOrderOfTheirDeadlines) {
    write_plugin("order", "after 400 {lappend ::fired slow}\nafter 50 {lappend ::fired quick}\n");
    m_host->load_plugins(enabling("order 1"));
    ASSERT_TRUE(test::wait_until([&] { return eval("info exists ::fired") == "1" && eval("llength $::fired") == "2"; }, 5000));
    EXPECT_EQ(eval("set ::fired"), "quick slow");
}

constexpr const char* kFaketimeControl = "DOVREL_FAKETIME_CONTROL";
const char* const kLibFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Guards plugin timers against a wall clock that is set back: an `after 3000` loop gave no tick for
// the hour the clock had been set back by, although it was set right again at once. This test runs
// itself again under libfaketime, which moves the wall clock as its control file says (read at every
// look) and leaves the steady clock alone; the run that has the control file moves the clock.
TEST_F(PluginEvents, AfterLoopTicksOnWhenTheClockIsSetBackAndRestored) {
    const char* control = std::getenv(kFaketimeControl);
    if (!control) {
        if (!std::filesystem::exists(kLibFaketime)) {
            DOVREL_SKIP_WITHOUT_TOOL("libfaketime is not installed");
        }
        const std::string file = m_folder + "/faketime";
        std::ofstream(file) << "+0\n";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", kLibFaketime);
        env.insert("FAKETIME_TIMESTAMP_FILE", QString::fromStdString(file));
        env.insert("FAKETIME_NO_CACHE", "1");
        env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        env.insert(kFaketimeControl, QString::fromStdString(file));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("/proc/self/exe", {"--gtest_filter=PluginEvents.AfterLoopTicksOnWhenTheClockIsSetBackAndRestored"});
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(60000);
        if (!finished) child.kill();
        const std::string output = child.readAll().toStdString();
        EXPECT_TRUE(finished && child.exitCode() == 0) << output;
        return;
    }
    auto set_clock = [&](const char* offset) { std::ofstream(control, std::ios::trunc) << offset << "\n"; };
    write_plugin("ticks", "proc tick {} { LOG PLUGINS tick; after 200 [namespace current]::tick }\ntick\n");
    m_host->load_plugins(enabling("ticks 1"));
    auto ticks = [&] { return lines_of("PLUGINS").size(); };
    ASSERT_TRUE(test::wait_until([&] { return ticks() >= 3; }, 10000));
    set_clock("-1h");
    const std::size_t before = ticks();
    QElapsedTimer set_back;
    set_back.start();
    test::wait_until([&] { return set_back.elapsed() >= 500; }, 2000);
    set_clock("+0");
    const std::size_t restored = ticks();
    EXPECT_TRUE(test::wait_until([&] { return ticks() >= restored + 5; }, 10000))
        << "no tick since the clock was set back: " << ticks() - before << " while it was";
}

// A plugin that waits itself (vwait) is served without the Qt loop.
TEST_F(PluginEvents, VwaitInsideAPluginIsServed) {
    write_plugin("waits", "after 20 [list set [namespace current]::done 1]\nvwait [namespace current]::done\n");
    m_host->load_plugins(enabling("waits 1"));
    EXPECT_EQ(lines_of("PLUGINS"), std::vector<std::string>{"Loaded waits"});
}

// A plugin that listens on a loopback socket gets its readable events while the thread sits in Qt's
// event loop, and can answer through the same channel.
TEST_F(PluginEvents, FileEventsOnASocket) {
    write_plugin("listen",
                 "proc accept {channel host port} {\n"
                 "    fconfigure $channel -buffering line -blocking 0 -translation lf\n"
                 "    fileevent $channel readable [list [namespace current]::readable $channel]\n"
                 "}\n"
                 "proc readable {channel} {\n"
                 "    if {[gets $channel line] >= 0} { LOG PLUGINS \"got $line\"; puts $channel \"echo $line\" }\n"
                 "    if {[eof $channel]} { close $channel; LOG PLUGINS closed }\n"
                 "}\n"
                 "variable server [socket -server [namespace current]::accept -myaddr 127.0.0.1 0]\n"
                 "set ::port [lindex [fconfigure $server -sockname] 2]\n");
    m_host->load_plugins(enabling("listen 1"));
    ASSERT_EQ(m_host->loaded(), std::vector<std::string>{"listen"}) << testing::PrintToString(m_lines);
    const int port = std::stoi(eval("set ::port"));

    QTcpSocket client;
    client.connectToHost("127.0.0.1", static_cast<quint16>(port));
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("hello\nworld\n");
    ASSERT_TRUE(test::wait_until([&] { return logged("PLUGINS|got world"); }, 5000)) << testing::PrintToString(m_lines);
    ASSERT_TRUE(test::wait_until([&] { return client.canReadLine(); }, 5000));
    EXPECT_EQ(client.readLine().toStdString(), "echo hello\n");
    client.disconnectFromHost();
    ASSERT_TRUE(test::wait_until([&] { return logged("PLUGINS|closed"); }, 5000));
    EXPECT_TRUE(logged("PLUGINS|got hello"));
}

// Errors of a plugin's timers are the thread's background errors, and so are the calls that a
// plugin left behind when a reload removed it.
TEST_F(PluginEvents, TimerErrorsAreBackgroundErrors) {
    write_plugin("late", "proc tick {} { LOG PLUGINS tick }\nafter 20 {error boom}\nafter 200 [namespace current]::tick\n");
    m_host->load_plugins(enabling("late 1"));
    ASSERT_TRUE(test::wait_until([&] { return lines_of("BGERROR").size() >= 2; }, 5000));
    EXPECT_EQ(lines_of("BGERROR")[0], "boom");
    EXPECT_EQ(lines_of("BGERROR")[1].rfind("DB thread - boom\n    while executing\n\"error boom\"", 0), 0u) << lines_of("BGERROR")[1];

    m_host->load_plugins(enabling("late 0"));
    ASSERT_TRUE(test::wait_until([&] { return lines_of("BGERROR").size() >= 4; }, 5000));
    EXPECT_EQ(lines_of("BGERROR")[2], "invalid command name \"::plugins::late::tick\"");
    EXPECT_FALSE(logged("PLUGINS|tick"));
}

// Counts the timer events the thread receives.
class TimerEventCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++count;
        return QObject::eventFilter(watched, event);
    }
};

// While a plugin's only timer is a minute away the thread is not woken for Tcl: no polling.
TEST_F(PluginEvents, AnIdleThreadIsNotWoken) {
    write_plugin("patient", "after 60000 {LOG PLUGINS never}\n");
    m_host->load_plugins(enabling("patient 1"));
    // Let the catch-up turn of the loop pass first.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();

    TimerEventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QEventLoop idle;
    QTimer::singleShot(500, &idle, &QEventLoop::quit);
    idle.exec();
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_LE(counter.count, 1);  // the test's own single shot
}

} // namespace
} // namespace dovrel::plugins
