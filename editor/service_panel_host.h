#pragma once
// The service panel below the rule table and the parts it works with (the registry, the service
// backend, the password check, the settings dialog, the log viewer). It takes over the editor's
// service commands: run, stop, settings, the test dialogs, the log and the service's rule file.

#include "editor/actions/test_dialogs.h"
#include "editor/panel_link.h"
#include "panel/password_check.h"
#include "panel/service_control.h"
#include "platform/data_protection.h"
#include "platform/registry.h"
#include "platform/service_manager.h"

#include <QObject>

#include <memory>

namespace dovrel::panel {
class LogViewer;
class PortSettingsDialog;
class ServicePanel;
} // namespace dovrel::panel

namespace dovrel::editor {

class EditorWindow;

class ServicePanelHost : public QObject {
    Q_OBJECT
public:
    // Builds the panel into the window; the window owns the host.
    explicit ServicePanelHost(EditorWindow& window);
    ~ServicePanelHost() override;

    panel::ServicePanel& service_panel() const { return *m_panel; }
    // The end of the editor's start-up: shows whether the selected port's web service runs.
    void show_start_state();

private:
    using TestDialog = void (*)(QWidget*, const TestDialogContext&, TestDialogValues&);
    void connect_commands();
    void run_test_dialog(TestDialog dialog);

    EditorWindow& m_window;
    PanelLink m_link;
    platform::Registry m_registry;
    std::unique_ptr<platform::ServiceManager> m_services;
    panel::ServiceControl m_control;
    panel::PasswordCheck m_password;
    platform::DataProtection m_protection;
    std::unique_ptr<panel::PortSettingsDialog> m_settings;
    std::unique_ptr<panel::LogViewer> m_log_viewer;
    panel::ServicePanel* m_panel = nullptr;  // owned by the window
    TestDialogValues m_test_values;          // kept for the editor's whole run
};

} // namespace dovrel::editor
