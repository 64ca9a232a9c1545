// The desktop host on a real X server (Xvfb): with a notification area (trayer) its icon is docked
// there; without one it runs on all the same.

#include "platform/ipc_client.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "testsupport/desktop/x_session.h"
#include "testsupport/failure_report.h"
#include "testsupport/missing_tool.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace dovrel;
using namespace dovrel::platform;
namespace fs = std::filesystem;

namespace {

class DesktopTrayXvfb : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) { DOVREL_SKIP_WITHOUT_TOOL(tool << " missing"); }
        }
        ASSERT_TRUE(x.start_server()) << x.why().toStdString();
        env = x.env();

        paths = port_paths(RunAs::desktop, 5);
        fs::create_directories(fs::path(paths.spool_base).parent_path());
        std::ofstream(paths.rule_file) << "DVRv1.00\n\n";  // an empty rule table
        ASSERT_TRUE(registry.write(Hive::current_user, port_key(5), "PortSettings", "9600,n,8,1,none-").ok());
        devices.give(registry, RunAs::desktop, 5);
        report.watch("desktop process", &service, paths.log_file);
    }
    void TearDown() override {
        for (QProcess* p : {&service, &tray}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        report.print_if_failed();
    }

    void start_service() {
        service.setProcessEnvironment(env);
        ASSERT_TRUE(test::start_dovrel(service, {"-MODE=DS", "COM5"}));
        ASSERT_TRUE(dovrel::test::wait_until([&] { return ipc_server_exists("dovrel.com5"); }, 10000));
    }

    // The window tree of the X server, as xwininfo prints it.
    std::string window_tree() {
        QProcess info;
        info.setProcessEnvironment(env);
        info.start("xwininfo", {"-root", "-tree"});
        info.waitForFinished(5000);
        return info.readAllStandardOutput().toStdString();
    }

    // True when a window of class dovrel sits inside the tray's panel.
    static bool icon_docked(const std::string& tree) {
        const auto panel = tree.find("(\"panel\" \"trayer\")");
        return panel != std::string::npos && tree.find("(\"dovrel\" \"dovrel\")", panel) != std::string::npos;
    }

    void stop_service() {
        EXPECT_TRUE(ipc_send("dovrel.com5", "StopService").ok());
        ASSERT_TRUE(service.waitForFinished(5000));
        EXPECT_EQ(service.exitCode(), 0);
    }

    dovrel::test::XSession x;  // the server without a window manager
    QProcess tray, service;
    QProcessEnvironment env;
    Registry registry;
    PortPaths paths;
    test::PortDevices devices;
    test::FailureReport report;
};

} // namespace

TEST_F(DesktopTrayXvfb, IconIsDockedInTheNotificationArea) {
    if (QStandardPaths::findExecutable("trayer").isEmpty()) { DOVREL_SKIP_WITHOUT_TOOL("trayer missing"); }
    tray.setProcessEnvironment(env);
    tray.setProcessChannelMode(QProcess::MergedChannels);
    tray.start("trayer", {"--edge", "top", "--widthtype", "request"});
    ASSERT_TRUE(tray.waitForStarted(5000));
    // On two busy cores the panel once took over 10 s to show.
    const bool shown = dovrel::test::wait_until([&] { return window_tree().find("(\"panel\" \"trayer\")") != std::string::npos; }, 30000);
    ASSERT_TRUE(shown) << "trayer on " << x.display().toStdString() << (tray.state() == QProcess::NotRunning ? " ended" : " runs")
                       << ", printed: " << tray.readAll().toStdString();
    start_service();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return icon_docked(window_tree()); }, 10000));
    EXPECT_TRUE(ipc_send("dovrel.com5", "PleaseRereadConfig").ok());
    stop_service();
}

TEST_F(DesktopTrayXvfb, RunsWithoutANotificationArea) {
    start_service();
    // Answered from the event loop, which runs once the tray icon was set up or left out.
    EXPECT_TRUE(ipc_send("dovrel.com5", "PleaseRereadConfig").ok());
    EXPECT_FALSE(icon_docked(window_tree()));
    EXPECT_EQ(service.state(), QProcess::Running);
    stop_service();
}
