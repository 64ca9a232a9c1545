#pragma once
// The service control panel below the rule table: run-as type, modem and port of the service it
// manages, its status line, Start, Stop, Autostart, installing the edited rules, the diagnostics line
// (the service's last status message) and the state of its web service. The widgets' places:
// service_panel_layout.h; the registry values it reads and writes: panel_registry.h; the commands on
// the service: service_flow.h. A failed registry write is shown in a box.

#include "panel/editor_link.h"
#include "panel/panel_registry.h"
#include "panel/service_flow.h"
#include "panel/service_panel_layout.h"
#include "platform/port_paths.h"
#include "platform/registry.h"

#include <QFrame>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::panel {

class LogViewer;
class PasswordCheck;
class PortSettingsDialog;
class ServiceControl;

struct PanelParts {
    const platform::Registry& registry;
    ServiceControl& control;
    PasswordCheck& password;
    PortSettingsDialog& settings;
    LogViewer& log_viewer;
    EditorLink& editor;
    // The serial ports present now; a test gives its own.
    std::function<std::vector<platform::SerialPortEntry>()> present_ports = &platform::present_serial_ports;
};

class ServicePanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDiagnosticsPollMs = 5000;
    static constexpr int kRefreshAfterStartStopMs = 2000;

    explicit ServicePanel(PanelParts parts, QWidget* parent = nullptr);

    platform::RunAs selected_type() const;
    int selected_port() const;

    // Whether the selected port's service runs; also sets the Autostart check button to its state.
    bool is_running();
    // The password check of the selected port (the test dialogs run it too).
    bool check_password();

    // Service > Run service (F9): password, install, start; false when a step refuses.
    bool cm_runservice();
    bool service_start();
    bool service_stop();
    // "Use rules that you're editing": true when the edited rules were installed for the port.
    bool use_this_file();
    // The editor saved its file: installs it again when "Auto apply new rules when saved" is on and
    // the install button is enabled.
    void editor_saved();
    // The editor's file name or saved state changed.
    void editor_file_changed();
    void signal_update();
    void show_log();
    // Opens the rule file the port's service uses when it is not the edited one (the status line's link).
    void open_other_file();
    // Opens the settings dialog at a page ("basic", "w50soap"...); false when the password refuses.
    bool port_setup(const std::string& page = "basic");
    void show_httpd_status(bool running);
    void show_service_status();
    void query_diagnostics();
    // The 5-second poll: the diagnostics line, and the status line when the service started or
    // ended on its own since the last refresh.
    void poll();

    // How "Visit..." opens an address; by default xdg-open with the address as its argument.
    void set_url_opener(std::function<void(const QString&)> opener) { m_open_url = std::move(opener); }
    // The address "Visit..." opens, "" when the web service's settings are unknown.
    QString web_address() const;

private:
    void connect_widgets();
    PanelSelection selection() const { return {selected_type(), selected_port()}; }
    void fill_modem_list(const std::vector<platform::SerialPortEntry>& present);
    void fill_port_list(const std::vector<platform::SerialPortEntry>& present);
    void select_type(int type);
    void select_port(int port);
    // The chosen modem's place in the modem list, -1 for none.
    int modem_index() const;
    void select_modem(int index);
    // Selects the selected port's first modem, or none, without moving the port.
    void match_modem_to_port();
    // "Autostart on login" or "Autostart on boot", from the first showing on.
    void show_autostart_label();
    void type_changed();
    void port_changed();
    void modem_changed();
    void set_autostart(bool on);
    void refresh_later();
    void set_service_buttons(bool running, bool start_possible);
    QWidget* parent_for_boxes() const;
    // Remembers type and port when they differ from those remembered last.
    void remember_selection();
    // A registry write that failed, in a box with the registry's error.
    void show_write_failure(const Status& written);
    std::optional<std::string> soap_settings() const;
    // The diagnostics line with message, a link to the log while the port's log file exists.
    void show_diagnostics(const QString& message);

    PanelParts m_parts;
    PanelRegistry m_values;
    ServiceFlow m_flow;
    ServicePanelWidgets m_ui;
    QTimer m_diagnostics_timer;
    std::optional<PanelSelection> m_remembered;
    QString m_other_file;
    QString m_shown_diagnostics;
    bool m_view_log_enabled = false;
    bool m_coupling = false;
    bool m_shown_running = false;
    std::vector<std::pair<QString, int>> m_modems;  // name, port number
    std::function<void(const QString&)> m_open_url;
};

} // namespace dovrel::panel
