// The panel driving real service processes: a machine-wide service (direct backend) on the modem
// simulator, and a desktop process found through its IPC server.

#include "panel/log_lines_view.h"
#include "panel/tests/fake_page.h"
#include "panel/tests/panel_fixture.h"
#include "platform/device_lock.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/failure_report.h"
#include "testsupport/port_device.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace dovrel;
using namespace dovrel::panel;
using platform::Hive;
using platform::RunAs;

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class ServicePanelE2E : public fakes::PanelFixture {
protected:
    void TearDown() override {
        fakes::PanelFixture::TearDown();
        for (QProcess* p : {&simulator, &desktop}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        report.print_if_failed();
    }
    // The port the panel is to start: it has a device of the test's own, and its log is reported when
    // the test fails.
    void will_start(RunAs type, int port, QProcess* process = nullptr) {
        ASSERT_TRUE(test::has_own_device(registry, type, port));
        report.watch(platform::port_name(port) + (type == RunAs::machine ? " machine-wide" : " desktop"), process,
                     platform::port_paths(type, port).log_file);
    }
    std::string start_simulator() {
        simulator.start(QString::fromLocal8Bit(qgetenv("MODEMSIM")),
                        {QStringLiteral("--control"), QString::fromStdString(dir + "/sim.ctl")});
        if (!simulator.waitForStarted(10000) || !simulator.waitForReadyRead(10000)) return {};
        return QString::fromLocal8Bit(simulator.readLine()).trimmed().toStdString();
    }
    std::string log_of(RunAs type, int port) { return test::read_text_file(platform::port_paths(type, port).log_file); }

    QProcess simulator;
    QProcess desktop;  // a desktop process the test starts itself
    test::PortDevices devices;
    test::FailureReport report;
};

TEST_F(ServicePanelE2E, MachineServiceInstallStartRereadStop) {
    const std::string device = start_simulator();
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
    ASSERT_TRUE(registry.write(Hive::local_machine, platform::port_key(1), "Device", device).ok());
    std::filesystem::create_directories(platform::machine_spool_root());
    auto* filter = new fakes::FakePage("y0logfilt", "Log Suppression", "suppress {}");
    settings.add_page(std::unique_ptr<SettingsPage>(filter));
    make_panel();
    select(1, 1);
    ASSERT_TRUE(panel->use_this_file());
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses this file."));

    will_start(RunAs::machine, 1);
    child<QPushButton>("startButton")->click();
    EXPECT_FALSE(child<QPushButton>("startButton")->isEnabled());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Running;  uses this file."); }, 15000));
    EXPECT_TRUE(child<QPushButton>("stopButton")->isEnabled());
    EXPECT_FALSE(editor.enabled(EditorAction::test_message));  // only a desktop process takes test messages
    ASSERT_TRUE(dovrel::test::wait_until([&] { return count_of(log_of(RunAs::machine, 1), "<STATUS> Port opened") == 1; }, 15000));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return !child<QLabel>("diagnosticsLabel")->toolTip().isEmpty(); }, ServicePanel::kDiagnosticsPollMs + 3000));
    EXPECT_FALSE(test::save_screenshot(panel.get(), QStringLiteral("panel-running")).isEmpty());

    // OK in the settings dialog makes the service re-read: the new line parameters reopen the port and
    // the new log filter already hides the line that says so.
    ASSERT_TRUE(panel->port_setup());
    settings.line_parameters_page()->list(0)->set_value(QStringLiteral("19200"));
    filter->edit().setText(QStringLiteral("suppress {*Trying to open*}"));
    ASSERT_TRUE(settings.save());
    // The port is closed and opened again after its 15-second rest.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return count_of(log_of(RunAs::machine, 1), "<STATUS> Port opened") == 2; }, 30000));
    EXPECT_EQ(count_of(log_of(RunAs::machine, 1), "Trying to open"), 1u);

    child<QPushButton>("stopButton")->click();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Stopped;  uses this file."); }, 15000));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return log_of(RunAs::machine, 1).find("<STATUS> Shut down at ") != std::string::npos; }, 5000));
    EXPECT_FALSE(services.running_pid("dovrel.COM1").has_value());
}

TEST_F(ServicePanelE2E, DesktopProcessIsFoundThroughItsServerAndStopped) {
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(2), "PortSettings", "9600,n,8,1,none-").ok());
    devices.give(registry, RunAs::desktop, 2);
    make_panel();
    select(1, 2);
    select(0, 2);
    will_start(RunAs::desktop, 2);
    ASSERT_TRUE(panel->cm_runservice());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Running;  uses this file."); }, 15000));
    EXPECT_TRUE(editor.enabled(EditorAction::test_message));
    EXPECT_TRUE(editor.enabled(EditorAction::test_message_out));

    // The log viewer on the running service's log.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return log_of(RunAs::desktop, 2).find("started at") != std::string::npos; }, 10000));
    panel->show_log();
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Session Log: COM2, Desktop"));
    EXPECT_GE(viewer.lines()->line_count(), 1);
    viewer.resize(700, 300);
    EXPECT_FALSE(test::save_screenshot(&viewer, QStringLiteral("log-viewer-desktop-service")).isEmpty());

    ASSERT_TRUE(panel->service_stop());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Stopped;  uses this file."); }, 15000));
    EXPECT_FALSE(editor.enabled(EditorAction::test_message));
}

// Guards the desktop process's end at logout (SIGTERM): it writes its "Shut down" line, and the panel
// shows it stopped at its next poll although no new status message says so.
TEST_F(ServicePanelE2E, DesktopProcessEndedBySigtermIsShownStopped) {
    make_panel();
    select(1, 3);
    select(0, 3);
    ASSERT_TRUE(panel->use_this_file());
    // Started as the session's autostart does, not by the panel.
    devices.give(registry, RunAs::desktop, 3);
    will_start(RunAs::desktop, 3, &desktop);
    ASSERT_TRUE(test::start_dovrel(desktop, {QStringLiteral("-MODE=DS"), QStringLiteral("COM3")}));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return log_of(RunAs::desktop, 3).find("started at") != std::string::npos; }, 15000));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Running;  uses this file."); },
                                         ServicePanel::kDiagnosticsPollMs + 3000));

    ::kill(static_cast<pid_t>(desktop.processId()), SIGTERM);
    ASSERT_TRUE(desktop.waitForFinished(10000));
    EXPECT_EQ(desktop.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(log_of(RunAs::desktop, 3).find("<STATUS> Shut down at "), std::string::npos) << log_of(RunAs::desktop, 3);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Stopped;  uses this file."); },
                                         ServicePanel::kDiagnosticsPollMs + 2000));
    EXPECT_FALSE(editor.enabled(EditorAction::test_message));
}

// Guards the panel's start of a desktop process that ends at once: its reason went only to the
// editor's standard error, while the panel showed "Stopped;" with the old diagnostics and the log
// stayed untouched. The reason is the diagnostics line (and the log's last line).
TEST_F(ServicePanelE2E, DesktopProcessRefusedAtStartShowsItsReason) {
    const std::string device = devices.give(registry, RunAs::desktop, 4);
    ASSERT_FALSE(device.empty());
    // Another process serving the modem: here the test itself holds the device.
    auto held = platform::DeviceLock::acquire(device);
    ASSERT_TRUE(held.ok() && held->held());
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(4), "PortSettings", "9600,n,8,1,none-").ok());
    make_panel();
    select(1, 4);
    select(0, 4);
    will_start(RunAs::desktop, 4);
    ASSERT_TRUE(panel->cm_runservice());
    const QString reason = QStringLiteral("not starting: %1 is held by another process (pid %2: ")
                               .arg(QString::fromStdString(device))
                               .arg(::getpid());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return child<QLabel>("diagnosticsLabel")->toolTip().startsWith(reason); },
                                         ServicePanel::kDiagnosticsPollMs + 5000))
        << child<QLabel>("diagnosticsLabel")->toolTip().toStdString();
    EXPECT_TRUE(status().startsWith(QStringLiteral("Stopped;"))) << status().toStdString();
    EXPECT_NE(log_of(RunAs::desktop, 4).find("<STATUS> " + reason.toStdString()), std::string::npos) << log_of(RunAs::desktop, 4);
    EXPECT_FALSE(test::save_screenshot(panel.get(), QStringLiteral("panel-desktop-refused")).isEmpty());
}

} // namespace
