/*
 * Builds the service panel, which ties a selection (run type, port, modem) to that port's service,
 * rule file and diagnostics. Selection changes refill the port and modem lists from one listing of
 * present serial ports and refresh the status line. The status line's facts come from
 * ServiceControl, the remembered registry values and the editor's file. Commands go through
 * ServiceFlow, which calls back into the panel for the selection, running state and refresh. A
 * timer polls the last message and running state, and OK in the settings dialog signals the
 * service and refills both lists.
 */
#include "panel/service_panel.h"

#include "panel/elided_line.h"
#include "panel/log_viewer.h"
#include "panel/password_check.h"
#include "panel/port_settings_dialog.h"
#include "panel/registry_write_failure.h"
#include "panel/service_control.h"
#include "panel/status_line.h"
#include "runtime/page_fields.h"
#include "runtime/settings_table.h"
#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <set>

namespace dovrel::panel {

using platform::RunAs;

ServicePanel::ServicePanel(PanelParts parts, QWidget* parent)
    : QFrame(parent),
      m_parts(parts),
      m_values(parts.registry),
      m_flow(parts.control, parts.password, parts.editor,
             FlowView{[this] { return selection(); }, [this] { return is_running(); }, [this] { show_service_status(); },
                      [this] { return parent_for_boxes(); }}),
      m_ui(lay_out_service_panel(*this)) {
    // Web addresses open in the desktop's default handler through a detached xdg-open, so the
    // panel never waits for it.
    m_open_url = [](const QString& url) { QProcess::startDetached(QStringLiteral("xdg-open"), {url}); };
    {
        // Listing the serial ports asks the system each time: one listing serves both lists.
        const auto present = m_parts.present_ports();
        // The port list is filled and port 1 selected before the modem list, because the modem
        // list always keeps the selected port and is matched to it.
        fill_port_list(present);
        select_port(1);
        fill_modem_list(present);
    }
    connect_widgets();

    // Remembered choices: type and port of the last status refresh; "Auto apply" whenever it changes.
    m_ui.autocommit->setChecked(m_values.autocommit());
    // A refused write shows a box but leaves the checkbox as the user set it.
    connect(m_ui.autocommit, &QCheckBox::toggled, this, [this](bool on) { show_write_failure(m_values.set_autocommit(on)); });
    connect(m_ui.type, &gu::ComboBox::value_changed, this, &ServicePanel::type_changed);
    connect(m_ui.port, &gu::ComboBox::value_changed, this, &ServicePanel::port_changed);
    connect(m_ui.modem, &gu::ComboBox::value_changed, this, &ServicePanel::modem_changed);
    connect(&m_parts.settings, &PortSettingsDialog::saved, this, [this](RunAs run_as, int port) {
        m_parts.control.signal_update(run_as, port);
        // The line parameters and the device may have changed: both lists show them.
        const auto present = m_parts.present_ports();
        fill_port_list(present);
        fill_modem_list(present);
    });

    // Without a remembered selection, port 1 and the type combo's initial value stay.
    if (auto last = m_values.last_selection()) {
        select_type(static_cast<int>(last->type));
        select_port(last->port);
    }
    show_autostart_label();
    show_service_status();
    query_diagnostics();
    // Polling starts only after the first refresh, so m_shown_running and m_shown_diagnostics
    // already hold the shown values.
    m_diagnostics_timer.setInterval(kDiagnosticsPollMs);
    connect(&m_diagnostics_timer, &QTimer::timeout, this, &ServicePanel::poll);
    m_diagnostics_timer.start();
}

void ServicePanel::connect_widgets() {
    connect(m_ui.configure, &QPushButton::clicked, this, [this] { port_setup(); });
    connect(m_ui.start, &QPushButton::clicked, this, &ServicePanel::service_start);
    connect(m_ui.stop, &QPushButton::clicked, this, &ServicePanel::service_stop);
    connect(m_ui.autostart, &QCheckBox::clicked, this, &ServicePanel::set_autostart);
    connect(m_ui.use_this, &QPushButton::clicked, this, &ServicePanel::use_this_file);
    connect(m_ui.status, &QLabel::linkActivated, this, &ServicePanel::open_other_file);
    connect(m_ui.diagnostics, &QLabel::linkActivated, this, &ServicePanel::show_log);
    connect(m_ui.visit, &QLabel::linkActivated, this, [this] {
        const QString address = web_address();
        if (!address.isEmpty()) m_open_url(address);
    });
    // Opens the settings dialog straight at the web service page instead of the Line Parameters
    // page.
    connect(m_ui.web_configure, &QLabel::linkActivated, this, [this] { port_setup(std::string(settings::soap::kPage)); });
}

// Only the value "1" means machine-wide; any other value falls back to desktop.
RunAs ServicePanel::selected_type() const { return m_ui.type->value() == QStringLiteral("1") ? RunAs::machine : RunAs::desktop; }

// A value that doesn't parse reads as 0 and is clamped to 1, and values above kPortCount become
// kPortCount, so callers always get a port in range.
int ServicePanel::selected_port() const { return std::clamp(m_ui.port->value().toInt(), 1, kPortCount); }

void ServicePanel::select_port(int port) { m_ui.port->set_value(QString::number(port)); }

int ServicePanel::modem_index() const {
    bool ok = false;
    const int index = m_ui.modem->value().toInt(&ok);
    // -1 means no modem: the value doesn't parse, is negative, or lies beyond the current
    // m_modems, such as an index left from a longer list.
    return ok && index >= 0 && index < static_cast<int>(m_modems.size()) ? index : -1;
}

void ServicePanel::select_modem(int index) { m_ui.modem->set_value(index < 0 ? QString() : QString::number(index)); }

QWidget* ServicePanel::parent_for_boxes() const {
    // Boxes get the editor's main window as parent when there is one, else this panel's own
    // window.
    QWidget* main = m_parts.editor.main_window();
    return main ? main : window();
}

void ServicePanel::show_write_failure(const Status& written) {
    panel::show_write_failure(parent_for_boxes(), m_flow.box_title(), written);
}

// Modems: the devices of the ports, each with its port (a device of its own, or the default one when
// it is present, and always the selected port's). A present device that no port uses is not offered:
// choosing it could choose no port.
void ServicePanel::fill_modem_list(const std::vector<platform::SerialPortEntry>& present) {
    // Blocks modem signals so rebuilding the list doesn't run modem_changed and move the port.
    const QSignalBlocker blocker(m_ui.modem);
    m_modems.clear();
    // Appends the system's description when the device is listed with one: a device with
    // description X becomes "device (X)".
    auto described = [&](const std::string& device) {
        for (const auto& entry : present) {
            if (entry.device == device && !entry.description.empty()) return device + " (" + entry.description + ")";
        }
        return device;
    };
    auto is_present = [&](const std::string& device) {
        return std::any_of(present.begin(), present.end(), [&](const auto& entry) { return entry.device == device; });
    };
    for (int port = 1; port <= kPortCount; ++port) {
        const PanelSelection each{selected_type(), port};
        const std::string device = m_values.device(each);
        // Example: with port 2 selected, port 5 is left out when it has no device of its own and
        // its default device isn't present, while port 2 stays in that same case.
        if (!m_values.has_own_device(each) && !is_present(device) && port != selected_port()) continue;
        m_modems.emplace_back(QString::fromStdString(platform::port_name(port) + ": " + described(device)), port);
    }
    QList<QPair<QString, QString>> pairs;
    // The combo's values are indices into m_modems written as strings, which modem_index maps back
    // to an entry and its port.
    for (const auto& [label, port] : m_modems) pairs.append({QString::number(pairs.size()), label});
    m_ui.modem->set_mapping(pairs);
    // Clearing first and then matching makes the selected port's first entry the shown modem.
    select_modem(-1);
    match_modem_to_port();
}

void ServicePanel::fill_port_list(const std::vector<platform::SerialPortEntry>& present_ports) {
    // Signals are blocked so relabelling doesn't run port_changed; the selected port is read
    // before set_mapping and set again at the end.
    const QSignalBlocker blocker(m_ui.port);
    const int selected = selected_port();
    QList<QPair<QString, QString>> pairs;
    std::set<std::string> present;
    for (const auto& entry : present_ports) present.insert(entry.device);
    for (int port = 1; port <= kPortCount; ++port) {
        // Labels show each port's stored line parameters for the selected type, which the settings
        // dialog can change.
        const std::string parameters = m_values.line_parameters({selected_type(), port});
        pairs.append({QString::number(port), QStringLiteral("COM%1 (%2)").arg(port).arg(QString::fromStdString(parameters))});
    }
    m_ui.port->set_mapping(pairs);
    // Ports whose device is present have a lightyellow background.
    for (int port = 1; port <= kPortCount; ++port) {
        if (present.count(m_values.device({selected_type(), port}))) {
            // Row port - 1 holds that port, because the mapping lists ports 1 to kPortCount in
            // order.
            m_ui.port->list()->item(port - 1)->setBackground(QColor(QStringLiteral("lightyellow")));
        }
    }
    m_ui.port->set_value(QString::number(selected));  // shows the entry's new text
}

void ServicePanel::select_type(int type) { m_ui.type->set_value(QString::number(type)); }

void ServicePanel::show_autostart_label() {
    m_ui.autostart->setText(selected_type() == RunAs::desktop ? QStringLiteral("Autostart on login")
                                                              : QStringLiteral("Autostart on boot"));
}

// The type decides whose registry values and which service are shown, so the lists, label, status
// and diagnostics are all redone.
void ServicePanel::type_changed() {
    const auto present = m_parts.present_ports();
    fill_port_list(present);
    fill_modem_list(present);
    show_autostart_label();
    show_service_status();
    query_diagnostics();
}

// Choosing a port selects its first modem, or none; it never moves the port again.
void ServicePanel::match_modem_to_port() {
    // m_coupling keeps modem_changed from selecting a port while this method sets the modem.
    m_coupling = true;
    int modem = -1;
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        if (m_modems[i].second == selected_port()) {
            modem = static_cast<int>(i);
            break;
        }
    }
    const int current = modem_index();
    // The current modem is kept when it already belongs to the selected port; otherwise the port's
    // first entry is selected, or none.
    if (current < 0 || m_modems[static_cast<std::size_t>(current)].second != selected_port()) select_modem(modem);
    m_coupling = false;
}

void ServicePanel::port_changed() {
    // The selected port's device is always in the modem list.
    fill_modem_list(m_parts.present_ports());
    show_service_status();
    query_diagnostics();
}

void ServicePanel::modem_changed() {
    const int index = modem_index();
    // Ignored while match_modem_to_port sets the modem, and when no modem is chosen.
    if (m_coupling || index < 0) return;
    const int port = m_modems[static_cast<std::size_t>(index)].second;
    // Choosing a modem of another port switches the selected port to that port.
    if (port != selected_port()) select_port(port);
}

bool ServicePanel::is_running() {
    const ServiceState state = m_parts.control.state(selected_type(), selected_port());
    // Each running check also resets the autostart checkbox from the real state.
    m_ui.autostart->setChecked(state.autostart);
    return state.running;
}

bool ServicePanel::check_password() { return m_flow.check_password(); }

void ServicePanel::set_service_buttons(bool running, bool start_possible) {
    m_ui.start->setEnabled(!running && start_possible);
    m_ui.stop->setEnabled(running);
    // The test message actions need the desktop process; for the machine-wide service both stay
    // disabled.
    const bool tests = running && selected_type() == RunAs::desktop;
    m_parts.editor.set_action_enabled(EditorAction::test_message, tests);
    m_parts.editor.set_action_enabled(EditorAction::test_message_out, tests);
}

// Written when the choice changed, so that a registry that refuses says so once, not at every refresh.
void ServicePanel::remember_selection() {
    // Compared with the last written selection, so an unchanged choice writes nothing.
    if (m_remembered == selection()) return;
    m_remembered = selection();
    show_write_failure(m_values.remember_selection(*m_remembered));
}

void ServicePanel::show_service_status() {
    const PanelSelection selected = selection();
    // Each selection change ends in a refresh, so remembering here covers all of them.
    remember_selection();
    StatusFacts facts;
    facts.running = is_running();
    // Kept so that poll can tell when the running state changed outside the panel.
    m_shown_running = facts.running;
    show_httpd_status(facts.running);
    if (auto name = m_values.last_file_name(selected)) facts.last_file_name = QString::fromStdString(*name);
    if (auto mtime = m_values.last_file_mtime(selected)) facts.last_file_mtime = QString::fromStdString(*mtime);
    facts.active_rule_file_exists =
        QFileInfo::exists(QString::fromStdString(platform::port_paths(selected.type, selected.port).rule_file));
    facts.edited_file = m_parts.editor.file_name();
    if (!facts.edited_file.isEmpty() && QFileInfo::exists(facts.edited_file)) {
        // Modification time in whole seconds, the same unit as the recorded LastFileMTime.
        facts.edited_mtime = QFileInfo(facts.edited_file).lastModified().toSecsSinceEpoch();
    }
    facts.unsaved = m_parts.editor.unsaved();
    const StatusLine line = status_line(facts);
    set_service_buttons(facts.running, line.start_possible);
    m_ui.use_this->setEnabled(line.install_enabled);
    m_other_file = line.other_file;
    m_ui.status->set_line(line.text, !m_other_file.isEmpty());
    m_parts.editor.set_action_enabled(EditorAction::load_that_file, !m_other_file.isEmpty());
    // Called again with the same message so that a log file that appeared or went away updates the
    // link.
    show_diagnostics(m_shown_diagnostics);
}

void ServicePanel::query_diagnostics() {
    const QString message = QString::fromStdString(m_values.last_message(selection()));
    // A new non-empty message triggers a full status refresh before it is shown; an empty one
    // never does.
    if (message != m_shown_diagnostics && !message.isEmpty()) show_service_status();
    show_diagnostics(message);
}

// The log file comes with the service's first start, and may go, while the message stays the same:
// whether it exists is asked at every refresh.
void ServicePanel::show_diagnostics(const QString& message) {
    const PanelSelection selected = selection();
    const bool log_exists = QFileInfo::exists(QString::fromStdString(platform::port_paths(selected.type, selected.port).log_file));
    // Nothing is redrawn when neither the message nor the log file's existence changed.
    if (message == m_shown_diagnostics && log_exists == m_view_log_enabled) return;
    m_shown_diagnostics = message;
    m_view_log_enabled = log_exists;
    m_ui.diagnostics->set_line(message, m_view_log_enabled);
    m_parts.editor.set_action_enabled(EditorAction::view_log, m_view_log_enabled);
}

// A desktop process ended from outside (a logout's SIGTERM, a crash) leaves no status message
// behind, so the poll asks whether the service still runs instead of waiting for one.
void ServicePanel::poll() {
    query_diagnostics();
    // Compared with the shown state: an outside change refreshes once, and an unchanged state
    // costs only the query.
    if (m_parts.control.state(selected_type(), selected_port()).running != m_shown_running) show_service_status();
}

// The port's web service settings: stored, else the page's defaults; nothing when neither is known.
std::optional<std::string> ServicePanel::soap_settings() const {
    const auto shown = m_parts.settings.current_settings(selected_type(), selected_port());
    // The dialog's value for the web service page wins; the panel's own stored page is the
    // fallback.
    if (auto page = shown.find(std::string(settings::soap::kPage)); page != shown.end()) return page->second;
    return m_values.soap_page(selection());
}

QString ServicePanel::web_address() const {
    const auto soap = soap_settings();
    if (!soap) return {};
    // Settings that don't parse fall back to default-constructed fields rather than failing.
    const auto fields = settings::PageFields::parse(*soap).value_or(settings::PageFields());
    return QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromStdString(fields.value(settings::soap::kPort)));
}

void ServicePanel::show_httpd_status(bool running) {
    const auto soap = soap_settings();
    if (!soap) {
        m_ui.web_status->setText(QStringLiteral("Web/SOAP server state is unknown"));
        return;
    }
    const QString address = web_address();
    const auto fields = settings::PageFields::parse(*soap).value_or(settings::PageFields());
    // A missing or non-boolean enable value counts as disabled.
    const bool enabled = tcl::get_boolean(fields.value(settings::soap::kEnable)).value_or(false);
    if (!enabled) m_ui.web_status->setText(QStringLiteral("Web/SOAP server is disabled."));
    else if (running) m_ui.web_status->setText(QStringLiteral("Web/SOAP server is running at ") + address);
    else m_ui.web_status->setText(QStringLiteral("Web/SOAP server is stopped. It is configured for ") + address);
}

void ServicePanel::editor_file_changed() { show_service_status(); }

void ServicePanel::editor_saved() {
    show_service_status();
    // install_edited_rules installs right after its own save, so auto apply here would install a
    // second time.
    if (m_flow.saving_for_install()) return;
    // Auto apply installs only when the status line allows an install, shown by use_this being
    // enabled.
    if (m_ui.autocommit->isChecked() && m_ui.use_this->isEnabled()) use_this_file();
}

void ServicePanel::set_autostart(bool on) { m_flow.set_autostart(on); }

bool ServicePanel::use_this_file() { return m_flow.install_edited_rules(); }

void ServicePanel::signal_update() { m_flow.signal_update(); }

// Start and stop are only requested, so the status is read again after kRefreshAfterStartStopMs
// rather than at once.
void ServicePanel::refresh_later() { QTimer::singleShot(kRefreshAfterStartStopMs, this, &ServicePanel::show_service_status); }

bool ServicePanel::service_start() {
    switch (m_flow.start()) {
    case ServiceRequest::refused: return false;
    // Already in the asked state: refresh at once, since there is nothing to wait for.
    case ServiceRequest::already_so: show_service_status(); return true;
    case ServiceRequest::sent: break;
    }
    // Disabled until the delayed refresh shows the outcome, so repeated clicks send nothing more.
    m_ui.start->setEnabled(false);
    refresh_later();
    return true;
}

bool ServicePanel::service_stop() {
    switch (m_flow.stop()) {
    case ServiceRequest::refused: return false;
    case ServiceRequest::already_so: show_service_status(); return true;
    case ServiceRequest::sent: break;
    }
    m_ui.stop->setEnabled(false);
    refresh_later();
    return true;
}

bool ServicePanel::cm_runservice() {
    if (!check_password()) return false;
    // A refused password or a failed install ends the command before anything is started.
    if (!use_this_file()) return false;
    return service_start();
}

void ServicePanel::open_other_file() {
    if (!m_other_file.isEmpty()) m_parts.editor.open_file(m_other_file);
}

void ServicePanel::show_log() {
    const RunAs type = selected_type();
    const int port = selected_port();
    const QString file = QString::fromStdString(platform::port_paths(type, port).log_file);
    // Without a log file no viewer opens.
    if (!QFileInfo::exists(file)) return;
    m_parts.log_viewer.view(QStringLiteral("Session Log: COM%1, %2")
                                .arg(port)
                                .arg(type == RunAs::desktop ? QStringLiteral("Desktop") : QStringLiteral("NT Service")),
                            file);
}

bool ServicePanel::port_setup(const std::string& page) {
    if (!check_password()) return false;
    // The Configure button positions the dialog even when it is opened from the web configure
    // link.
    m_parts.settings.open_for(selected_type(), selected_port(), page, m_ui.configure);
    return true;
}

} // namespace dovrel::panel
