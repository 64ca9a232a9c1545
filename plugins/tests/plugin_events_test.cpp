// Tcl's events in a plugin run from the owning thread's Qt event loop: timers, file events on a real
// loopback socket, background errors; and a thread that waits for nothing is not woken.

#include "plugins/tests/plugin_fixture.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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
