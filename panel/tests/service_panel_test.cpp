// The service panel without a running service: install, status line, autostart, password, the
// diagnostics and web status lines, remembered choices.

#include "panel/log_lines_view.h"
#include "panel/password_record.h"
#include "panel/tests/fake_page.h"
#include "panel/tests/key_folder.h"
#include "panel/tests/panel_fixture.h"
#include "testsupport/desktop/screenshot.h"
#include "platform/base_dirs.h"
#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "platform/port_lock.h"
#include "platform/registry_file.h"
#include "rules/rule_file.h"
#include "testsupport/wait_until.h"

#include <QCheckBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <sys/stat.h>

namespace service_panel_test {

using namespace dovrel;
using namespace dovrel::panel;
using platform::Hive;
using platform::RunAs;

namespace {

class ServicePanelTest : public fakes::PanelFixture {};

// A desktop service of port 1 as the panel sees it: its IPC server, counting the re-read requests.
// "Marker" lets a test know that every request posted before it has arrived.
class FakeDesktopService {
public:
    FakeDesktopService()
        : m_server({{"PleaseRereadConfig", 0, 0, [this](const auto&, const auto&) { ++rereads; }},
                    {"Marker", 0, 0, [this](const auto&, const auto&) { marked = true; }}}) {}
    bool listen() { return m_server.listen("dovrel.com1").ok(); }
    void end() { m_server.close(); }
    bool all_requests_seen() {
        marked = false;
        return platform::ipc_post("dovrel.com1", "Marker").ok() && dovrel::test::wait_until([&] { return marked; }, 5000);
    }

    int rereads = 0;
    bool marked = false;

private:
    platform::IpcServer m_server;
};

TEST_F(ServicePanelTest, InstallCopiesTheRulesAndFollowsTheEditedFile) {
    make_panel();
    EXPECT_EQ(status(), QStringLiteral("Stopped; never used."));
    EXPECT_FALSE(test::save_screenshot(panel.get(), QStringLiteral("panel-never-used")).isEmpty());
    EXPECT_FALSE(child<QPushButton>("startButton")->isEnabled());
    ASSERT_TRUE(child<QPushButton>("useThisButton")->isEnabled());

    child<QPushButton>("useThisButton")->click();
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses this file."));
    EXPECT_TRUE(child<QPushButton>("startButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("useThisButton")->isEnabled());
    const auto paths = platform::port_paths(RunAs::desktop, 1);
    EXPECT_EQ(test::read_text_file(paths.rule_file), editor.content.toStdString());
    EXPECT_EQ(registry.read(Hive::current_user, platform::port_key(1), "LastFileName").value_or(""), editor.file.toStdString());

    editor.dirty = true;
    panel->editor_file_changed();
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses saved version of this file."));

    // Saved with "Auto apply" off: the service keeps the old version.
    child<QCheckBox>("autocommitCheckBox")->setChecked(false);
    editor.content = "DVRv1.00\n\nchanged\n";
    ASSERT_TRUE(editor.save());
    std::filesystem::last_write_time(editor.file.toStdString(),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    panel->editor_saved();
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses old version of this file."));
    EXPECT_EQ(registry.read(Hive::current_user, std::string(platform::kProductKey) + "\\Settings", "autocommit").value_or(""), "0");

    // With it on, saving installs again.
    child<QCheckBox>("autocommitCheckBox")->setChecked(true);
    panel->editor_saved();
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses this file."));
    EXPECT_EQ(test::read_text_file(paths.rule_file), "DVRv1.00\n\nchanged\n");
}

TEST_F(ServicePanelTest, AnotherPortsFileIsALinkThatOpensIt) {
    make_panel();
    child<QPushButton>("useThisButton")->click();
    editor.file = QString::fromStdString(dir + "/other.dvr");
    ASSERT_TRUE(editor.save());
    panel->editor_file_changed();
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses another file [rules.dvr]."));
    EXPECT_TRUE(editor.enabled(EditorAction::load_that_file));
    EXPECT_FALSE(test::save_screenshot(panel.get(), QStringLiteral("panel-another-file")).isEmpty());
    Q_EMIT child<QLabel>("statusLabel")->linkActivated(QStringLiteral("go"));
    EXPECT_EQ(editor.opened, QStringList{QString::fromStdString(dir + "/rules.dvr")});
}

TEST_F(ServicePanelTest, UntitledRulesAreSavedFirstAndNotInstalledWhenTheSaveIsRefused) {
    make_panel();
    editor.file.clear();
    EXPECT_FALSE(panel->use_this_file());
    editor.save_as = QString::fromStdString(dir + "/named.dvr");
    EXPECT_TRUE(panel->use_this_file());
    EXPECT_EQ(registry.read(Hive::current_user, platform::port_key(1), "LastFileName").value_or(""), dir + "/named.dvr");
}

// Guards the order of the install: the port's record names a file only after the copy is in place.
TEST_F(ServicePanelTest, AFailedCopyIsShownAndRecordsNothing) {
    make_panel();
    std::filesystem::remove(platform::port_paths(RunAs::desktop, 1).rule_file);
    std::filesystem::create_directories(platform::port_paths(RunAs::desktop, 1).rule_file);  // a folder in the way
    EXPECT_FALSE(panel->use_this_file());
    ASSERT_EQ(fakes::shown_boxes().size(), 1);
    EXPECT_TRUE(fakes::shown_boxes().front().startsWith(QStringLiteral("Dovrel - rules.dvr | Can't install the rules:")));
    EXPECT_FALSE(registry.read(Hive::current_user, platform::port_key(1), "LastFileName").ok());
    EXPECT_EQ(status(), QStringLiteral("Stopped; never used."));
    std::filesystem::remove_all(platform::port_paths(RunAs::desktop, 1).rule_file);
}

TEST_F(ServicePanelTest, DesktopAutostartEntryIsWrittenValidAndRemoved) {
    make_panel();
    select(1, 2);
    select(0, 2);
    auto* box = child<QCheckBox>("autostartCheckBox");
    EXPECT_EQ(box->text(), QStringLiteral("Autostart on login"));
    box->click();
    ASSERT_TRUE(autostart.exists("dovrel.COM2"));
    EXPECT_TRUE(box->isChecked());
    const std::string file = platform::user_config_home() + "/autostart/dovrel.com2.desktop";
    const std::string text = test::read_text_file(file);
    EXPECT_NE(text.find("\"" + test::dovrel_executable() + "\" \"-MODE=DS\" \"COM2\""), std::string::npos) << text;
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(file)});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    box->click();
    EXPECT_FALSE(autostart.exists("dovrel.COM2"));
    EXPECT_FALSE(box->isChecked());
}

TEST_F(ServicePanelTest, FirstInstallOfAMachineServiceCreatesItWithAutomaticStart) {
    make_panel();
    select(1, 3);
    EXPECT_EQ(child<QCheckBox>("autostartCheckBox")->text(), QStringLiteral("Autostart on boot"));
    EXPECT_FALSE(child<QCheckBox>("autostartCheckBox")->isChecked());
    ASSERT_TRUE(panel->use_this_file());
    EXPECT_TRUE(child<QCheckBox>("autostartCheckBox")->isChecked());
    auto definition = services.definition("dovrel.COM3");
    ASSERT_TRUE(definition.ok());
    EXPECT_EQ(definition->display_name, "Dovrel Reception Service on COM3");
    EXPECT_EQ(definition->command_line, (std::vector<std::string>{test::dovrel_executable(), "-MODE=NTSVC", "COM3"}));
    EXPECT_EQ(definition->description, "Dovrel: handle incoming messages (COM3)");
    EXPECT_EQ(test::read_text_file(platform::port_paths(RunAs::machine, 3).rule_file), editor.content.toStdString());
    child<QCheckBox>("autostartCheckBox")->click();
    EXPECT_EQ(services.query("dovrel.COM3")->start_type, platform::StartType::on_demand);
}

// Guards the mode of the service's copies of the rules: they carry the database password (under a
// public default key), so no other local user may read them, whichever kind of service runs them.
TEST_F(ServicePanelTest, EveryFileHoldingTheRulesPasswordIsItsOwnersAlone) {
    const std::string connection = "Driver={SQLite3};Database=" + dir + "/rules.sqlite;Pwd=secret";
    ASSERT_TRUE(rules::fio_write(editor.file.toStdString(), connection, {}));
    make_panel();
    ASSERT_TRUE(panel->use_this_file());
    select(1, 3);
    ASSERT_TRUE(panel->use_this_file());

    std::vector<std::string> holders;
    for (const std::string& root : {platform::machine_root(), platform::user_data_home()}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
            if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
            auto lines = rules::fio_read(entry.path().string());
            if (!lines || lines->size() < 2 || (*lines)[1] != connection) continue;
            holders.push_back(entry.path().string());
            EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << entry.path();
        }
    }
    for (int port : {1, 3}) {
        const std::string path = platform::port_paths(port == 1 ? RunAs::desktop : RunAs::machine, port).rule_file;
        EXPECT_NE(std::find(holders.begin(), holders.end(), path), holders.end()) << path;
    }
}

// Guards the machine service's copy now that a user's rule file keeps the mode its user gave it: the
// copy stays its owner's alone, however open the user's file or an earlier copy was.
TEST_F(ServicePanelTest, TheMachineServicesCopyStaysStrictWhateverTheUsersFileAllows) {
    ASSERT_TRUE(rules::fio_write(editor.file.toStdString(), "Pwd=secret", {}));
    ASSERT_EQ(::chmod(editor.file.toStdString().c_str(), 0644), 0);
    make_panel();
    select(1, 3);
    ASSERT_TRUE(panel->use_this_file());
    const std::string copy = platform::port_paths(RunAs::machine, 3).rule_file;
    ASSERT_EQ(::chmod(copy.c_str(), 0644), 0);
    ASSERT_TRUE(panel->use_this_file());
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(editor.file.toStdString().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A service manager that refuses every change, as one does for a user without the rights.
class RefusingServiceManager : public platform::DirectServiceManager {
public:
    Status create(const platform::ServiceDefinition&) override { return make_error("Access denied (not root)"); }
    Status start(std::string_view) override { return make_error("Access denied (not root)"); }
};

TEST_F(ServicePanelTest, RefusalsOfTheServiceManagerAreShownWithItsOwnText) {
    RefusingServiceManager refusing;
    ServiceControl refused{registry, refusing, autostart, test::dovrel_executable()};
    panel = std::make_unique<ServicePanel>(PanelParts{registry, refused, password, settings, viewer, editor});
    select(1, 1);
    ASSERT_TRUE(panel->use_this_file());  // the rules are installed all the same
    ASSERT_TRUE(panel->service_start());
    EXPECT_EQ(fakes::shown_boxes(),
              QStringList({QStringLiteral("Access denied (not root) | Hint: try running Dovrel as Administrator."),
                           QStringLiteral("Access denied (not root) | Can't configure service.\n\nTry running Dovrel as Administrator"),
                           QStringLiteral("Access denied (not root) | Can't start service.\n\nTry running Dovrel as Administrator")}));
    EXPECT_FALSE(refusing.query("dovrel.COM1")->exists);
}

TEST_F(ServicePanelTest, AWrongPasswordStopsEveryGuardedCommand) {
    auto record = make_password_record("right", 1000);
    ASSERT_TRUE(record.ok());
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), kLockingValue, format_password_record(*record)).ok());
    make_panel();
    dialogs.passwords = {"no", "no", "no", "no", "no", "no"};
    EXPECT_FALSE(panel->use_this_file());
    EXPECT_FALSE(panel->service_start());
    EXPECT_FALSE(panel->service_stop());
    EXPECT_FALSE(panel->cm_runservice());
    EXPECT_FALSE(panel->port_setup());
    child<QCheckBox>("autostartCheckBox")->click();
    EXPECT_FALSE(autostart.exists("dovrel.COM1"));
    EXPECT_FALSE(child<QCheckBox>("autostartCheckBox")->isChecked());
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(registry.read(Hive::current_user, platform::port_key(1), "LastFileName").ok());
    EXPECT_EQ(fakes::shown_boxes().size(), 6);
    for (const QString& error : fakes::shown_boxes()) EXPECT_TRUE(error.endsWith(QStringLiteral("| Authorization failed")));
}

TEST_F(ServicePanelTest, DiagnosticsFollowLastMessageAndViewLogNeedsTheLogFile) {
    make_panel();
    const auto paths = platform::port_paths(RunAs::desktop, 1);
    std::filesystem::remove(paths.log_file);
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), "lastMessage", "Port opened").ok());
    panel->query_diagnostics();
    EXPECT_EQ(child<QLabel>("diagnosticsLabel")->toolTip(), QStringLiteral("Port opened"));
    EXPECT_FALSE(editor.enabled(EditorAction::view_log));

    std::filesystem::create_directories(std::filesystem::path(paths.log_file).parent_path());
    std::ofstream(paths.log_file) << "2026-12-14 10:00:00 <STATUS> Port opened\r\n";
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), "lastMessage", "Modem ready").ok());
    // The panel's own 5-second poll picks the change up.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return child<QLabel>("diagnosticsLabel")->toolTip() == QStringLiteral("Modem ready"); }, ServicePanel::kDiagnosticsPollMs + 2000));
    EXPECT_TRUE(editor.enabled(EditorAction::view_log));
    Q_EMIT child<QLabel>("diagnosticsLabel")->linkActivated(QStringLiteral("go"));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Session Log: COM1, Desktop"));
    EXPECT_EQ(viewer.lines()->line_count(), 1);
}

// Guards "View log" against a log file that appears (at the service's first start) or goes while the
// service's last message stays the same: the panel looked for the log only when the message changed.
TEST_F(ServicePanelTest, ViewLogFollowsTheLogFileWhileTheMessageStays) {
    const auto paths = platform::port_paths(RunAs::desktop, 1);
    std::filesystem::remove(paths.log_file);
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), "lastMessage", "Port opened").ok());
    make_panel();
    auto* line = child<QLabel>("diagnosticsLabel");
    EXPECT_EQ(line->toolTip(), QStringLiteral("Port opened"));
    EXPECT_FALSE(editor.enabled(EditorAction::view_log));

    std::filesystem::create_directories(std::filesystem::path(paths.log_file).parent_path());
    std::ofstream(paths.log_file) << "2026-12-14 10:00:00 <STATUS> Port opened\r\n";
    panel->poll();
    EXPECT_TRUE(editor.enabled(EditorAction::view_log));
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("<a "))) << line->text().toStdString();

    std::filesystem::remove(paths.log_file);
    panel->editor_file_changed();  // a refresh of the status line looks as well
    EXPECT_FALSE(editor.enabled(EditorAction::view_log));
    EXPECT_EQ(line->text(), QStringLiteral("Port opened"));
    EXPECT_EQ(line->toolTip(), QStringLiteral("Port opened"));
}

// What a label shows of its text: QLabel reads markup only in rich text, or in automatic format when
// the text looks like markup to it.
QString shown_text(const QLabel& label) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}

// Guards the panel's two lines that show what fits. A line longer than the panel is wide was cut at
// the window's edge with nothing to show that there was more (the status line still was), and a line
// that is no link showed "&quot;" and "&amp;" for its quotes and ampersands. Each line ends with "…"
// where it is cut, fits its place again after each resize, keeps the whole text in its tooltip, and
// shows '"', '&' and '<' as written: as plain text, or in a link whose markup is escaped.
struct PanelLineRow {
    const char* name;
    const char* label;  // the label's object name
    bool as_link;
};
void PrintTo(const PanelLineRow& row, std::ostream* out) { *out << row.name; }

class PanelLines : public ServicePanelTest, public testing::WithParamInterface<PanelLineRow> {
protected:
    // A refusal of the service as its last message, with or without a log file to link to; the text
    // the diagnostics line is to show.
    QString show_refusal(bool log_exists) {
        const auto paths = platform::port_paths(RunAs::desktop, 1);
        std::filesystem::remove(paths.log_file);
        if (log_exists) {
            std::filesystem::create_directories(std::filesystem::path(paths.log_file).parent_path());
            std::ofstream(paths.log_file) << "2026-12-14 10:00:00 <STATUS> Port opened\r\n";
        }
        // Where it is cut it holds '"' and '&' but nothing QLabel's guess takes for markup; '<' follows.
        const QString refusal = QStringLiteral(
            "not starting: \"R&D rules\": COM1 is already served by another Dovrel process (pid 4242: dovrel "
            "-MODE=NTSVC COM1 <R&D rules.dvr>; it holds \"/var/lib/dovrel/spool/sessionCOM1.lock\")");
        EXPECT_TRUE(registry.write(Hive::current_user, platform::port_key(1), "lastMessage", refusal.toStdString()).ok());
        make_panel();
        return refusal;
    }
    // The rules of a long-named file installed while the editor holds another file; the text the
    // status line is to show, as a link to the installed file.
    QString show_another_file() {
        make_panel();
        const QString name = QStringLiteral("R&D rules \"<%1>\".dvr").arg(QString(100, u'b'));
        editor.file = QString::fromStdString(dir) + u'/' + name;
        EXPECT_TRUE(editor.save());
        EXPECT_TRUE(panel->use_this_file());
        editor.file = QString::fromStdString(dir + "/other.dvr");
        EXPECT_TRUE(editor.save());
        panel->editor_file_changed();
        return QStringLiteral("Stopped;  uses another file [%1].").arg(name);
    }
};

TEST_P(PanelLines, AreCutWithAnEllipsisAndShowTheirTextAsWritten) {
    const bool status_line = std::string_view(GetParam().label) == "statusLabel";
    const QString whole = status_line ? show_another_file() : show_refusal(GetParam().as_link);
    panel->resize(720, panel->height());
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* line = child<QLabel>(GetParam().label);
    const auto shown = [&] { return shown_text(*line); };
    const auto fits = [&] { return line->fontMetrics().horizontalAdvance(shown()) <= line->contentsRect().width(); };
    EXPECT_EQ(line->toolTip(), whole);
    EXPECT_EQ(line->textFormat(), GetParam().as_link ? Qt::RichText : Qt::PlainText);
    EXPECT_TRUE(shown().endsWith(QStringLiteral("…"))) << shown().toStdString();
    EXPECT_TRUE(whole.startsWith(shown().chopped(1))) << shown().toStdString();
    EXPECT_TRUE(fits()) << shown().toStdString();
    dovrel::test::save_screenshot(panel.get(), QStringLiteral("panel_line_%1").arg(QLatin1String(GetParam().name)));

    panel->resize(3000, panel->height());  // room for all of it
    ASSERT_TRUE(dovrel::test::wait_until([&] { return shown() == whole; }, 5000)) << shown().toStdString();
    if (!GetParam().as_link) {
        EXPECT_EQ(line->text(), whole);
    }
    panel->resize(520, panel->height());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return shown().endsWith(QStringLiteral("…")); }, 5000)) << shown().toStdString();
    EXPECT_TRUE(fits()) << shown().toStdString();
    EXPECT_EQ(line->toolTip(), whole);
}

INSTANTIATE_TEST_SUITE_P(Lines, PanelLines,
                         testing::Values(PanelLineRow{"diagnostics_link_to_the_log", "diagnosticsLabel", true},
                                         PanelLineRow{"diagnostics_plain_text", "diagnosticsLabel", false},
                                         PanelLineRow{"status_link_to_another_file", "statusLabel", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServicePanelTest, WebStatusLineFromTheSoapSettings) {
    make_panel();
    EXPECT_EQ(child<QLabel>("webStatusLabel")->text(), QStringLiteral("Web/SOAP server state is unknown"));
    settings.add_page(std::make_unique<fakes::FakePage>("w50soap", "SOAP Web Service", "enable 0 port 8090 bind 127.0.0.1"));
    panel->show_httpd_status(false);
    EXPECT_EQ(child<QLabel>("webStatusLabel")->text(), QStringLiteral("Web/SOAP server is disabled."));
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), "Plugin.w50soap", "enable 1 port 8123").ok());
    panel->show_httpd_status(false);
    EXPECT_EQ(child<QLabel>("webStatusLabel")->text(),
              QStringLiteral("Web/SOAP server is stopped. It is configured for http://127.0.0.1:8123/"));
    panel->show_httpd_status(true);
    EXPECT_EQ(child<QLabel>("webStatusLabel")->text(), QStringLiteral("Web/SOAP server is running at http://127.0.0.1:8123/"));
    Q_EMIT child<QLabel>("visitLink")->linkActivated(QStringLiteral("go"));
    EXPECT_EQ(opened_urls, QStringList{QStringLiteral("http://127.0.0.1:8123/")});
    Q_EMIT child<QLabel>("webConfigureLink")->linkActivated(QStringLiteral("go"));
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(settings.shown_page(), "w50soap");
}

TEST_F(ServicePanelTest, TypeAndPortAreRememberedAndThePortListShowsLineParameters) {
    ASSERT_TRUE(registry.write(Hive::local_machine, platform::port_key(7), "PortSettings", "115200,e,7,1,hw-").ok());
    make_panel();
    select(1, 7);
    EXPECT_EQ(child<gu::ComboBox>("portComboBox")->text(), QStringLiteral("COM7 (115200,e,7,1,hw-)"));
    EXPECT_EQ(child<gu::ComboBox>("portComboBox")->items().value(0), QStringLiteral("COM1 (9600,n,8,1,none)"));
    make_panel();
    EXPECT_EQ(panel->selected_type(), RunAs::machine);
    EXPECT_EQ(panel->selected_port(), 7);

    // OK in the settings dialog rebuilds the list.
    ASSERT_TRUE(panel->port_setup());
    settings.line_parameters_page()->list(0)->set_value(QStringLiteral("57600"));
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(child<gu::ComboBox>("portComboBox")->text(), QStringLiteral("COM7 (57600,e,7,1,hw-)"));
}

// Guards one Run (F9) with unsaved changes and "Auto apply" on: the save it makes reports back to the
// panel, whose auto apply must not install a second time and make the service re-read twice.
TEST_F(ServicePanelTest, RunWithUnsavedChangesInstallsAndSignalsOnce) {
    FakeDesktopService service;
    ASSERT_TRUE(service.listen());
    make_panel();
    ASSERT_TRUE(child<QCheckBox>("autocommitCheckBox")->isChecked());
    editor.after_save = [this] { panel->editor_saved(); };
    editor.content = "DVRv1.00\n\nchanged\n";
    editor.dirty = true;
    const int saves_before = editor.saves;
    ASSERT_TRUE(panel->cm_runservice());
    EXPECT_EQ(editor.saves, saves_before + 1);
    EXPECT_EQ(test::read_text_file(platform::port_paths(RunAs::desktop, 1).rule_file), "DVRv1.00\n\nchanged\n");
    ASSERT_TRUE(service.all_requests_seen());
    EXPECT_EQ(service.rereads, 1);
    EXPECT_EQ(status(), QStringLiteral("Running;  uses this file."));
}

// Guards the panel against showing a desktop service running after its process ended without a last
// status message (killed at logout): the next poll finds it gone.
TEST_F(ServicePanelTest, ADesktopServiceThatEndedIsShownStoppedAtTheNextPoll) {
    FakeDesktopService service;
    ASSERT_TRUE(service.listen());
    make_panel();
    ASSERT_TRUE(panel->use_this_file());
    EXPECT_EQ(status(), QStringLiteral("Running;  uses this file."));
    EXPECT_TRUE(child<QPushButton>("stopButton")->isEnabled());
    EXPECT_TRUE(editor.enabled(EditorAction::test_message));

    service.end();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status() == QStringLiteral("Stopped;  uses this file."); },
                                         ServicePanel::kDiagnosticsPollMs + 2000))
        << status().toStdString();
    EXPECT_FALSE(child<QPushButton>("stopButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("startButton")->isEnabled());
    EXPECT_FALSE(editor.enabled(EditorAction::test_message));
    EXPECT_FALSE(editor.enabled(EditorAction::test_message_out));
}

// Guards the modem list, which was empty and never followed a device set in the settings dialog: it
// shows the selected port's device and follows a change made there at OK.
TEST_F(ServicePanelTest, ModemListShowsThePortsDeviceAndFollowsTheSettings) {
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(2), "Device", "/dev/pts/97").ok());
    make_panel();
    auto* modems = child<gu::ComboBox>("modemComboBox");
    EXPECT_EQ(modems->text(), QStringLiteral("COM1: /dev/ttyS0"));
    EXPECT_TRUE(modems->items().contains(QStringLiteral("COM2: /dev/pts/97"))) << modems->items().join(',').toStdString();
    // Choosing the modem chooses its port.
    modems->set_value(QString::number(modems->items().indexOf(QStringLiteral("COM2: /dev/pts/97"))));
    EXPECT_EQ(panel->selected_port(), 2);

    ASSERT_TRUE(panel->port_setup());
    settings.line_parameters_page()->set_device(QStringLiteral("/dev/pts/98"), QStringLiteral("/dev/ttyS1"));
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(modems->text(), QStringLiteral("COM2: /dev/pts/98"));
    EXPECT_FALSE(modems->items().contains(QStringLiteral("COM2: /dev/pts/97")));
    EXPECT_FALSE(test::save_screenshot(panel.get(), QStringLiteral("panel-modem-list")).isEmpty());
}

// Guards the modem list's entries: a present device that no port used was offered as well, and
// choosing it left the port, and the device that port uses, as they were.
TEST_F(ServicePanelTest, EveryModemChoosesItsPortAndThatPortsDevice) {
    present_ports = [] {
        return std::vector<platform::SerialPortEntry>{{"/dev/ttyS0", "", ""}, {"/dev/ttyUSB0", "USB modem", ""}};
    };
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(1), "Device", "/dev/pts/7").ok());
    ASSERT_TRUE(registry.write(Hive::current_user, platform::port_key(3), "Device", "/dev/ttyUSB0").ok());
    make_panel();
    auto* modems = child<gu::ComboBox>("modemComboBox");
    auto* ports = child<gu::ComboBox>("portComboBox");
    EXPECT_EQ(modems->items().join(u'|'), QStringLiteral("COM1: /dev/pts/7|COM3: /dev/ttyUSB0 (USB modem)"));
    for (const QString& item : modems->items()) {
        modems->set_value(QString::number(modems->items().indexOf(item)));
        EXPECT_EQ(modems->text(), item);
        const QString port = item.section(u':', 0, 0);
        EXPECT_TRUE(ports->text().startsWith(port + QStringLiteral(" ("))) << item.toStdString() << " left the port on " << ports->text().toStdString();
        const std::string device = platform::serial_device(registry, platform::RunAs::desktop, panel->selected_port());
        EXPECT_TRUE(item.startsWith(port + QStringLiteral(": ") + QString::fromStdString(device))) << item.toStdString();
    }
}

// Guards the label of the Autostart check button before the run-as type is ever changed.
TEST_F(ServicePanelTest, AutostartLabelNamesTheTypeFromTheStart) {
    make_panel();
    EXPECT_EQ(child<QCheckBox>("autostartCheckBox")->text(), QStringLiteral("Autostart on login"));
}

// A registry write of the panel's own choices, and the user's step that makes it.
struct PanelWrite {
    const char* name;
    const char* key;  // under the product key
    std::function<void(ServicePanel&)> act;
};

class ServicePanelWriteTest : public ServicePanelTest, public testing::WithParamInterface<PanelWrite> {
protected:
    // A file where the key's folder belongs: the registry can make no key there, whoever runs the test.
    void block_key(const std::string& name) {
        const std::string key = std::string(platform::kProductKey) + "\\" + name;
        (void)registry.delete_key(Hive::current_user, key);
        const std::filesystem::path folder = fakes::user_key_folder(registry, key);
        std::filesystem::create_directories(folder.parent_path());
        std::ofstream(folder) << "in the way";
        m_blocked = folder;
    }
    void TearDown() override {
        ServicePanelTest::TearDown();
        if (!m_blocked.empty()) std::filesystem::remove(m_blocked);
    }

private:
    std::filesystem::path m_blocked;
};

// Guards that a choice the registry refuses to keep is shown with the registry's error, not dropped.
TEST_P(ServicePanelWriteTest, ARefusedWriteIsShownWithTheRegistrysError) {
    make_panel();
    block_key(GetParam().key);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    GetParam().act(*panel);
    ASSERT_EQ(fakes::shown_boxes().size(), 1) << fakes::shown_boxes().join('\n').toStdString();
    EXPECT_TRUE(fakes::shown_boxes().front().startsWith(
        QStringLiteral("Dovrel - rules.dvr | Can't write to the registry:\n\nunable to create key: ")))
        << fakes::shown_boxes().front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ServicePanelWriteTest,
    testing::Values(PanelWrite{"auto_apply_toggled", "Settings",
                               [](ServicePanel& panel) {
                                   QTest::mouseClick(panel.findChild<QCheckBox*>(QStringLiteral("autocommitCheckBox")),
                                                     Qt::LeftButton);
                               }},
                    PanelWrite{"other_port_chosen", "Recent",
                               [](ServicePanel& panel) {
                                   panel.findChild<gu::ComboBox*>(QStringLiteral("portComboBox"))->set_value(QStringLiteral("2"));
                               }}),
    [](const testing::TestParamInfo<PanelWrite>& row) { return std::string(row.param.name); });

struct DataFolderMaker {
    const char* name;
    std::function<Status(ServiceControl&, const std::string& rule_file)> make;
};
void PrintTo(const DataFolderMaker& row, std::ostream* out) { *out << row.name; }

class FirstDataFolderTest : public fakes::PanelFixture, public testing::WithParamInterface<DataFolderMaker> {};

// Guards the user's data folder made by whatever needs it first: an install made it 0755, so the
// user's rule copies and logs lay in a folder every local user could list, whatever the README says.
TEST_P(FirstDataFolderTest, MakesItOwnerOnly) {
    const QByteArray saved_home = qgetenv("XDG_DATA_HOME");
    const std::string data_home = dir + "/new account/.local/share";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_home));
    const mode_t saved_umask = ::umask(022);
    const Status made = GetParam().make(control, editor.file.toStdString());
    ::umask(saved_umask);
    struct stat folder {};
    const int looked = ::stat((data_home + "/Brannick").c_str(), &folder);
    qputenv("XDG_DATA_HOME", saved_home);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(looked, 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, FirstDataFolderTest,
    testing::Values(
        // the editor started with a file, and auto apply installed it for a desktop service
        DataFolderMaker{"install_for_the_desktop",
                        [](ServiceControl& control, const std::string& rule_file) {
                            return control.install_rules(RunAs::desktop, 1, rule_file);
                        }},
        // a desktop service's first start
        DataFolderMaker{"desktop_service_lock",
                        [](ServiceControl&, const std::string&) -> Status {
                            auto lock = platform::PortLock::acquire(RunAs::desktop, 1);
                            if (!lock) return make_error(lock.error());
                            return ok_status();
                        }}),
    [](const testing::TestParamInfo<DataFolderMaker>& row) { return std::string(row.param.name); });

} // namespace

} // namespace service_panel_test
