// The desktop service host as a process: IPC commands, a second instance, stop.

#include "platform/ipc_client.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/failure_report.h"
#include "testsupport/missing_tool.h"
#include "testsupport/odbc_config.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/silent_local_database.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string_view>

using namespace dovrel;
using namespace dovrel::platform;
namespace fs = std::filesystem;

namespace {

QString dovrel_binary() { return QString::fromStdString(test::dovrel_executable()); }

class DesktopHostE2E : public testing::Test {
protected:
    void SetUp() override {
        paths = port_paths(RunAs::desktop, 2);
        fs::create_directories(fs::path(paths.spool_base).parent_path());
        std::ofstream(paths.rule_file) << "DVRv1.00\n\n";  // an empty rule table
        ASSERT_TRUE(registry.write(Hive::current_user, port_key(2), "PortSettings", "9600,n,8,1,none-").ok());
        devices.give(registry, RunAs::desktop, 2);
        report.watch("desktop process", &process, paths.log_file);
        // No display: the host must run on without a tray.
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
        report.print_if_failed();
    }
    void start() { ASSERT_TRUE(test::start_dovrel(process, {"-MODE=DS", "COM2"})); }

    Registry registry;
    PortPaths paths;
    QProcess process;
    test::PortDevices devices;
    test::FailureReport report;
};

int run_to_end(const QStringList& args) {
    QProcess p;
    if (!test::start_dovrel(p, args) || !p.waitForFinished(10000)) return -1;
    return p.exitCode();
}

} // namespace

TEST_F(DesktopHostE2E, ServesItsCommandsAndStops) {
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return ipc_server_exists("dovrel.com2"); }, 10000));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("started at") != std::string::npos; }, 5000));

    // Lower and upper case name the same port; a second instance leaves quietly.
    EXPECT_EQ(run_to_end({"-MODE=DS", "com2"}), 0);
    EXPECT_EQ(run_to_end({"-MODE=DS", "LPT1"}), 0);
    EXPECT_EQ(process.state(), QProcess::Running);

    EXPECT_TRUE(ipc_send("dovrel.com2", "PleaseRereadConfig").ok());
    auto foreign = ipc_send("dovrel.com2", "exec rm -rf /");
    ASSERT_FALSE(foreign.ok());
    auto push = ipc_send("dovrel.com2", "thread::send $thrdDb {push_sms 0123 {Hello there} }");
    EXPECT_TRUE(push.ok()) << push.error();
    EXPECT_TRUE(ipc_send("dovrel.com2", "::pass_incoming {text hi peer 0123 timestamp n/a smsc 0000000000}").ok());

    // The send utility finds the desktop process by its name.
    QProcess send;
    send.start(dovrel_binary(), {"-MODE=SEND", "-service", "desktop", "0123", "Hi"});
    ASSERT_TRUE(send.waitForFinished(10000));
    EXPECT_EQ(send.exitCode(), 0);
    EXPECT_EQ(send.readAllStandardOutput().toStdString(), "Message was queued for sending.\n");

    EXPECT_TRUE(ipc_send("dovrel.com2", "StopService").ok());
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_NE(dovrel::test::read_text_file(paths.log_file).find("<STATUS> Shut down at "), std::string::npos);
    EXPECT_EQ(registry.read(Hive::current_user, port_key(2), "lastMessage").value_or("").rfind("Shut down at ", 0), 0u);
}

// Guards a retry that sent a message twice: the send utility said a held desktop process (kill -STOP)
// was not reached ("Is it really running?", exit code 1), though the process had the whole message and
// sent it once it ran on. A port that no process serves is still said to be not reached.
TEST_F(DesktopHostE2E, SendUtilityTellsAHeldProcessFromNone) {
    const fs::path journal = paths.spool_base + ".journal";
    fs::remove_all(journal);
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return ipc_server_exists("dovrel.com2"); }, 10000));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("started at") != std::string::npos; }, 5000));
    const auto send = [](const QString& via, const QString& text) {
        QProcess utility;
        utility.start(dovrel_binary(), {"-MODE=SEND", "-service", "desktop", "-via", via, "+4777777777", text});
        const bool ended = utility.waitForFinished(120000);
        return std::pair{ended ? utility.exitCode() : -1, utility.readAllStandardOutput().toStdString()};
    };
    const auto [none_code, none_out] = send("COM9:", "to nobody");
    EXPECT_EQ(none_code, 1);
    EXPECT_EQ(none_out, "no server named \"dovrel.com9\": Can't connect to the desktop service. Is it really running?\n");

    const auto pid = static_cast<pid_t>(process.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto [held_code, held_out] = send("COM2:", "while held");
    ::kill(pid, SIGCONT);
    EXPECT_EQ(held_code, 3);
    EXPECT_EQ(held_out, "no answer from \"dovrel.com2\" in time: The desktop service may have the message but did not confirm "
                        "it. It may still be sent: do not send it again.\n");
    // Running on, the process takes the message it had: it is in its journal (no modem answers here).
    const auto journaled = [&] {
        std::error_code ec;
        for (const auto& file : fs::recursive_directory_iterator(journal, ec)) {
            if (dovrel::test::read_text_file(file.path().string()).find("while held") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(dovrel::test::wait_until(journaled, 30000));
    EXPECT_TRUE(ipc_send("dovrel.com2", "StopService").ok());
    ASSERT_TRUE(process.waitForFinished(5000));
}

// Guards a stop while the first rules load: the load waits on a database that takes the connection
// and never answers, and a stop then ended the process with exit code 1 and the start-up error (a
// box where a display is). Offscreen the box would be said on standard error.
TEST_F(DesktopHostE2E, StopWhileTheFirstRulesLoadIsAStop) {
    dovrel::test::install_odbc_config();
    dovrel::test::SilentLocalDatabase database(dovrel::test::make_scratch_subdir("silent_db_ds"));
    ASSERT_TRUE(database.listening());
    ASSERT_TRUE(rules::fio_write(paths.rule_file, database.connection_string(), {"sql {} {} {edit:query {SELECT 1}}"}));
    fs::remove(paths.log_file);
    auto env = process.processEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ODBCSYSINI", qEnvironmentVariable("ODBCSYSINI"));
    env.insert("ODBCINI", qEnvironmentVariable("ODBCINI"));
    process.setProcessEnvironment(env);
    start();
    // The rules load has reached the database.
    const bool reached = database.wait_for_client(std::chrono::seconds(60));
    if (reached) ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = reached && process.waitForFinished(30000);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_EQ(error.find("not loaded"), std::string::npos) << error;
    EXPECT_NE(dovrel::test::read_text_file(paths.log_file).find("<STATUS> Shut down at "), std::string::npos);
}

// Guards a fresh account: without its data folder the process died with a raw "couldn't open
// .../da4com2.log" start-up error, and without an installed rule file with "couldn't open .../da4com2.dvr".
// The folder is made for the user alone, and a missing rule file is said in the log as a machine-wide
// service says it, the process running on.
struct FreshAccountCase {
    const char* name;
    bool data_folder;
};

class FreshAccount : public DesktopHostE2E, public testing::WithParamInterface<FreshAccountCase> {};

TEST_P(FreshAccount, StartsWithoutRules) {
    const fs::path folder = fs::path(paths.spool_base).parent_path();
    if (GetParam().data_folder) {
        fs::remove(paths.rule_file);
        fs::remove(paths.log_file);
    } else {
        fs::remove_all(folder);
    }
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] {
        return dovrel::test::read_text_file(paths.log_file).find("Rule file not loaded") != std::string::npos ||
               process.state() != QProcess::Running;
    }, 10000));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    if (!GetParam().data_folder) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_TRUE(ipc_send("dovrel.com2", "StopService").ok());
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, FreshAccount,
                         testing::Values(FreshAccountCase{"NoDataFolder", false}, FreshAccountCase{"NoRuleFile", true}),
                         [](const testing::TestParamInfo<FreshAccountCase>& info) { return std::string(info.param.name); });

// Guards the socket folder: one that another user made first ended the process silently (exit code 0,
// no log), as if a second instance had found the port served.
TEST_F(DesktopHostE2E, SocketFolderOfAnotherUserIsRefusedWithAReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const std::string runtime = dovrel::test::make_scratch_subdir("foreign-run");
    const fs::path folder = fs::path(runtime) / "dovrel";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);  // nobody's (the tests run as root)
    auto env = process.processEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    process.setProcessEnvironment(env);
    start();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

// Guards the display settings of the start: an empty DISPLAY (as unset), a screen the X server does
// not have, a Wayland display with no compositor, an X platform asked for without a display and an
// unknown platform ended the process in Qt's start by abort (SIGABRT, exit code 134) with no word of
// ours. Without a display the process serves its port; a display, screen or platform that cannot be
// used ends it with exit code 1 and one line on standard error that names it.
struct DisplayCase {
    const char* name;
    // Each variable's value, or nullptr for unset; "<x>" stands for the private X server's ":N".
    const char* display;
    const char* wayland_display;
    const char* platform;
    // The one line on standard error of a start that ends with exit code 1; "" for one that serves.
    const char* error;
};

class DisplaySettings : public DesktopHostE2E, public testing::WithParamInterface<DisplayCase> {
protected:
    static bool needs_x_server(const DisplayCase& row) {
        for (const char* value : {row.display, row.wayland_display, row.error}) {
            if (value && std::string_view(value).find("<x>") != std::string_view::npos) return true;
        }
        return false;
    }
    // The value with "<x>" replaced by the X server's display.
    QString expand(const char* value) const { return QString::fromUtf8(value).replace("<x>", x.display()); }
    void set(QProcessEnvironment& env, const QString& name, const char* value) const {
        if (value) env.insert(name, expand(value));
    }

    test::XSession x;  // started for the rows that name it
};

TEST_P(DisplaySettings, ServesOrEndsWithCodeOneAndSaysWhy) {
    const DisplayCase& row = GetParam();
    if (needs_x_server(row)) {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) { DOVREL_SKIP_WITHOUT_TOOL(tool << " missing"); }
        }
        ASSERT_TRUE(x.start_server()) << x.why().toStdString();
    }
    auto env = process.processEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        env.remove(name);
    }
    set(env, "DISPLAY", row.display);
    set(env, "WAYLAND_DISPLAY", row.wayland_display);
    set(env, "QT_QPA_PLATFORM", row.platform);
    process.setProcessEnvironment(env);
    start();

    if (!*row.error) {
        ASSERT_TRUE(dovrel::test::wait_until(
            [&] { return ipc_server_exists("dovrel.com2") || process.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(ipc_send("dovrel.com2", "StopService").ok());
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(process.exitCode(), 0);
        return;
    }
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(process.exitCode(), 1);
    const QString expected = expand(row.error) + "\n";
    EXPECT_EQ(process.readAllStandardError().toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplaySettings,
    testing::Values(
        DisplayCase{"DisplayUnset", nullptr, nullptr, nullptr, ""},
        DisplayCase{"DisplayEmpty", "", nullptr, nullptr, ""},
        DisplayCase{"XServer", "<x>", nullptr, nullptr, ""},
        DisplayCase{"XServerScreenZero", "<x>.0", nullptr, nullptr, ""},
        DisplayCase{"XServerScreenSeven", "<x>.7", nullptr, nullptr, "dovrel: the display \"<x>.7\" has no screen 7"},
        DisplayCase{"NoXServer", ":9999", nullptr, nullptr, "dovrel: cannot connect to the display \":9999\""},
        DisplayCase{"MalformedDisplay", ":unreachable", nullptr, nullptr,
                    "dovrel: cannot connect to the display \":unreachable\""},
        DisplayCase{"WaylandWithoutCompositorNoDisplay", nullptr, "wayland-99", nullptr,
                    "dovrel: cannot connect to the Wayland display \"wayland-99\""},
        DisplayCase{"WaylandWithoutCompositorEmptyDisplay", "", "wayland-99", nullptr,
                    "dovrel: cannot connect to the Wayland display \"wayland-99\""},
        DisplayCase{"WaylandEmpty", nullptr, "", nullptr, ""},
        DisplayCase{"WaylandWithoutCompositorBesideXServer", "<x>", "wayland-99", nullptr, ""},
        DisplayCase{"NeitherReachable", ":9999", "wayland-99", nullptr,
                    "dovrel: cannot connect to the display \":9999\""},
        DisplayCase{"XcbWithoutDisplay", nullptr, nullptr, "xcb",
                    "dovrel: the platform \"xcb\" cannot start: DISPLAY is not set"},
        DisplayCase{"XcbWithEmptyDisplay", "", nullptr, "xcb",
                    "dovrel: the platform \"xcb\" cannot start: DISPLAY is not set"},
        DisplayCase{"XcbOnXServer", "<x>", nullptr, "xcb", ""},
        DisplayCase{"PlatformEmpty", nullptr, nullptr, "", ""},
        DisplayCase{"OffscreenBesideNoXServer", ":9999", nullptr, "offscreen", ""},
        DisplayCase{"PlatformListFallsBackToX", "<x>", nullptr, "wayland;xcb", ""},
        DisplayCase{"UnknownPlatform", nullptr, nullptr, "nosuch", "dovrel: the Qt platform \"nosuch\" cannot start"}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });
