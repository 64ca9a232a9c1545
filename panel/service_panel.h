#pragma once
// The service control panel below the rule table: run-as type, modem and port of the service it
// manages, its status line, Start, Stop, Autostart, installing the edited rules, the diagnostics line
// (the service's last status message) and the state of its web service.

#include "panel/editor_link.h"
#include "platform/port_paths.h"
#include "platform/registry.h"

#include <QFrame>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace gu {
class ComboBox;
}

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
    void build();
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
    QString box_title() const;
    void show_failure(const std::string& error, const char* hint);
    std::optional<std::string> soap_settings() const;

    PanelParts m_parts;
    gu::ComboBox* m_type = nullptr;
    gu::ComboBox* m_modem = nullptr;
    gu::ComboBox* m_port = nullptr;
    QPushButton* m_configure = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QCheckBox* m_autostart = nullptr;
    QPushButton* m_use_this = nullptr;
    QCheckBox* m_autocommit = nullptr;
    QLabel* m_diagnostics = nullptr;
    QLabel* m_web_status = nullptr;
    QLabel* m_visit = nullptr;
    QLabel* m_web_configure = nullptr;
    QTimer m_diagnostics_timer;
    QString m_other_file;
    QString m_shown_diagnostics;
    bool m_view_log_enabled = false;
    bool m_coupling = false;
    bool m_shown_running = false;
    // Set while the install saves the edited table: that save's own auto apply is the install itself.
    bool m_saving_for_install = false;
    std::vector<std::pair<QString, int>> m_modems;  // name, port number (0: a device no port uses)
    std::function<void(const QString&)> m_open_url;
};

} // namespace dovrel::panel
