/*
 * Puts the service panel and the objects it works with under the editor window, then routes the
 * window's service and file commands to that panel. The constructor builds each collaborator, adds
 * the settings pages, creates the panel from these parts and hands it to the window. Run, stop and
 * settings are plain callbacks on the window's command set, while the log, the service's file and
 * the two test dialogs are QActions connected to slots. File state changes and saves go to the
 * panel, so it follows the editor's current file. Every test dialog shares one value set kept by
 * the host.
 */
#include "editor/service_panel_host.h"

#include "editor/desktop_wiring.h"
#include "editor/editor_window.h"
#include "pages/settings_pages.h"
#include "panel/log_viewer.h"
#include "panel/port_settings_dialog.h"
#include "panel/service_panel.h"
#include "platform/autostart.h"
#include "platform/port_paths.h"

#include <QAction>
#include <QCoreApplication>

namespace dovrel::editor {

// Members are built in declaration order, which these initialisers rely on: m_control needs
// m_registry and *m_services, and the settings dialog needs m_protection, all of which are
// declared before them.
ServicePanelHost::ServicePanelHost(EditorWindow& window)
    : QObject(&window),
      m_window(window),
      m_link(window),
      m_services(platform::make_service_manager()),
      m_control(m_registry, *m_services, platform::Autostart(), QCoreApplication::applicationFilePath().toStdString()),
      m_password(m_registry),
      m_settings(std::make_unique<panel::PortSettingsDialog>(m_registry, m_protection, &window)),
      m_log_viewer(std::make_unique<panel::LogViewer>()) {
    setObjectName(QStringLiteral("servicePanelHost"));
    // The title lambda reads the window's title each time it is called, so the pages see the title
    // as it stands at that moment.
    pages::add_settings_pages(*m_settings, {m_password, [this] { return m_window.windowTitle(); }});
    // The panel must exist before set_service_panel, connect_commands and the first
    // editor_file_changed call, since each of them uses m_panel.
    m_panel = new panel::ServicePanel(
        panel::PanelParts{m_registry, m_control, m_password, *m_settings, *m_log_viewer, m_link});
    window.set_service_panel(m_panel);
    connect_commands();
    // The state_changed connection covers only later changes, so the panel is told about the file
    // that is already open here.
    m_panel->editor_file_changed();
}

ServicePanelHost::~ServicePanelHost() = default;

void ServicePanelHost::show_start_state() { m_panel->show_httpd_status(m_panel->is_running()); }

void ServicePanelHost::connect_commands() {
    ServiceCommands& commands = m_window.service();
    // Each assignment replaces whatever callback the window held, so from here on F9, F8 and
    // Settings reach the panel.
    commands.run_service = [this] { m_panel->cm_runservice(); };
    commands.stop_service = [this] { m_panel->service_stop(); };
    commands.port_settings = [this] { m_panel->port_setup(); };
    connect(commands.view_log, &QAction::triggered, m_panel, &panel::ServicePanel::show_log);
    connect(commands.load_that_file, &QAction::triggered, m_panel, &panel::ServicePanel::open_other_file);
    // Both test commands run through run_test_dialog and differ only in the dialog function passed
    // in.
    connect(commands.test_message, &QAction::triggered, this, [this] { run_test_dialog(&cm_testrun); });
    connect(commands.test_message_out, &QAction::triggered, this, [this] { run_test_dialog(&cm_testout); });

    FileCommands& files = m_window.files();
    connect(&files, &FileCommands::state_changed, m_panel, &panel::ServicePanel::editor_file_changed);
    files.set_after_save([this] { m_panel->editor_saved(); });
}

// Builds a new context from the panel's current selection on each call, so a port chosen between
// two runs is seen. m_test_values carries the entered values from one dialog to the next.
void ServicePanelHost::run_test_dialog(TestDialog dialog) {
    TestDialogContext context;
    context.desktop_type = m_panel->selected_type() == platform::RunAs::desktop;
    context.port_name = platform::port_name(m_panel->selected_port());
    // The password check is passed as a callback, so it runs only if the dialog asks for it.
    context.password_check = [this] { return m_panel->check_password(); };
    context.main_title = m_window.windowTitle();
    context.help = [](const QString& topic) { open_help(topic.toStdString()); };
    dialog(&m_window, context, m_test_values);
}

} // namespace dovrel::editor
