/*
 * These tests check the editor's main window with the service panel attached through
 * ServicePanelHost. They cover the settings dialog's pages, the panel's place below the table and
 * the service commands it provides. The main test follows the panel's status line as a rule file
 * is opened, given to the port, changed and saved, and checks that saving installs the same
 * records in the port's rule file. It then gives the port a log and a registry message and opens
 * the log viewer. Each test works in a scratch folder named after itself, on a window shown and
 * exposed before any check.
 */
#include "editor/editor_window.h"
#include "editor/record_text.h"
#include "editor/rule_table_view.h"
#include "editor/service_panel_host.h"
#include "editor/tests/scripted_prompts.h"
#include "panel/log_lines_view.h"
#include "panel/log_viewer.h"
#include "panel/port_settings_dialog.h"
#include "panel/service_panel.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "testsupport/desktop/screenshot.h"
#include "testsupport/scratch_env.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace dovrel::editor::test {
namespace {

using platform::RunAs;

// The editor's main window as it starts: the rule table with the service panel built into it.
class ServicePanelWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dovrel::test::make_scratch_subdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        window = std::make_unique<EditorWindow>(std::make_unique<ScriptedPrompts>());
        host = new ServicePanelHost(*window);
        window->resize(900, 600);
        window->show();
        // The position checks need the window laid out and on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    panel::ServicePanel* panel() const { return window->findChild<panel::ServicePanel*>(QStringLiteral("servicePanel")); }
    // The panel's status text is read from the status label's tooltip.
    QString status() const { return panel()->findChild<QLabel*>(QStringLiteral("statusLabel"))->toolTip(); }

    std::string folder;
    std::unique_ptr<EditorWindow> window;
    ServicePanelHost* host = nullptr;
};

TEST_F(ServicePanelWiringTest, SettingsDialogCarriesTheSettingsPages) {
    auto* dialog = window->findChild<panel::PortSettingsDialog*>(QStringLiteral("sm_portsetup"));
    ASSERT_NE(dialog, nullptr);
    // No plugin folder here, so no Plugins page.
    EXPECT_EQ(dialog->page_keys(), (std::vector<std::string>{"basic", "modeminit", "pin", "special", "w50soap", "x00smtp",
                                                             "x01bypop", "x0ccgw", "x0cdftp", "y0logfilt", "z1locking"}));
}

TEST_F(ServicePanelWiringTest, PanelSitsBelowTheTableAndTakesTheServiceCommands) {
    ASSERT_NE(panel(), nullptr);
    const QWidget* table = window->table_view();
    const int table_bottom = table->mapTo(window.get(), QPoint(0, table->height())).y();
    EXPECT_GE(panel()->mapTo(window.get(), QPoint(0, 0)).y(), table_bottom);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(window->service().run_service);
    EXPECT_TRUE(window->service().stop_service);
    EXPECT_TRUE(window->service().port_settings);

    // Open a rule file and give it to the port: the status line follows the editor's saved state.
    const std::string path = folder + "/rules.dvr";
    ASSERT_TRUE(rules::fio_write(path, "", {record_text({"store", "one", "", "edit:matchval {}"})}).ok());
    ASSERT_TRUE(window->files().open_file(path));
    EXPECT_EQ(status(), QStringLiteral("Stopped; never used."));
    // The installed version is told from the saved one by its time stamp, in whole seconds.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
    panel()->findChild<QPushButton*>(QStringLiteral("useThisButton"))->click();
    // The expected texts keep the double blank after the semicolon exactly as the panel writes it.
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses this file."));

    window->table().select_all();
    // Clearing all rows leaves unsaved changes, so the port now counts as using the saved version
    // rather than this one.
    window->table().clear();
    ASSERT_TRUE(window->files().unsaved());
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses saved version of this file."));
    // Saving installs the rules again ("Auto apply new rules when saved" is on by default).
    ASSERT_TRUE(window->files().save());
    EXPECT_EQ(status(), QStringLiteral("Stopped;  uses this file."));
    // The port's installed rule file must hold the same records as the saved file. The two
    // different fallbacks make a failed read on either side fail the comparison.
    const auto paths = platform::port_paths(panel()->selected_type(), panel()->selected_port());
    EXPECT_EQ(rules::fio_read(paths.rule_file).value_or(std::vector<std::string>{"unread"}),
              rules::fio_read(path).value_or(std::vector<std::string>{}));

    // View log is enabled once the port has a log, and shows it.
    EXPECT_FALSE(window->service().view_log->isEnabled());
    std::filesystem::create_directories(std::filesystem::path(paths.log_file).parent_path());
    // One CRLF-terminated line is written, so the viewer is expected to count exactly one line.
    std::ofstream(paths.log_file) << "2026-12-14 10:00:00 <STATUS> Port opened\r\n";
    ASSERT_TRUE(platform::Registry()
                    .write(platform::hive_of(panel()->selected_type()), platform::port_key(panel()->selected_port()),
                           "lastMessage", "Port opened")
                    .ok());
    // Only after this query does View log become enabled, now that the log file and the registry
    // message are in place.
    panel()->query_diagnostics();
    ASSERT_TRUE(window->service().view_log->isEnabled());
    window->service().view_log->trigger();
    QWidget* viewer = nullptr;
    // The viewer is found among the top-level widgets by its object name.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("log_viewer")) viewer = top;
    }
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(static_cast<panel::LogViewer*>(viewer)->lines()->line_count(), 1);

    EXPECT_FALSE(dovrel::test::save_screenshot(window.get(), QStringLiteral("editor-with-service-panel")).isEmpty());
}

} // namespace
} // namespace dovrel::editor::test
