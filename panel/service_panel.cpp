#include "panel/service_panel.h"

#include "panel/log_viewer.h"
#include "panel/password_check.h"
#include "panel/port_settings_dialog.h"
#include "panel/service_control.h"
#include "panel/status_line.h"
#include "runtime/tcl_values.h"
#include "widgets/combo_box.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QScopedValueRollback>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace dovrel::panel {

using platform::Hive;
using platform::RunAs;

namespace {

constexpr int kPortCount = 32;
const std::string kRecentKey = std::string(platform::kProductKey) + "\\Recent";
const std::string kSettingsKey = std::string(platform::kProductKey) + "\\Settings";

QString link(const QString& text) { return QStringLiteral("<a href=\"go\">%1</a>").arg(text.toHtmlEscaped()); }

QLabel* link_label(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(link(text), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

// A label that shows what fits and asks for no width of its own.
QLabel* elastic_label(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

} // namespace

ServicePanel::ServicePanel(PanelParts parts, QWidget* parent) : QFrame(parent), m_parts(parts) {
    setObjectName(QStringLiteral("servicePanel"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    m_open_url = [](const QString& url) { QProcess::startDetached(QStringLiteral("xdg-open"), {url}); };
    build();

    // Remembered choices: type and port of the last status refresh; "Auto apply" whenever it changes.
    const auto recall = [&](const std::string& key, const char* name) {
        return tcl::get_int(m_parts.registry.read(Hive::current_user, key, name).value_or(""));
    };
    auto autocommit = tcl::get_boolean(m_parts.registry.read(Hive::current_user, kSettingsKey, "autocommit").value_or(""));
    m_autocommit->setChecked(autocommit.value_or(true));
    connect(m_autocommit, &QCheckBox::toggled, this, [this](bool on) {
        (void)m_parts.registry.write(Hive::current_user, kSettingsKey, "autocommit", on ? "1" : "0");
    });
    connect(m_type, &gu::ComboBox::value_changed, this, &ServicePanel::type_changed);
    connect(m_port, &gu::ComboBox::value_changed, this, &ServicePanel::port_changed);
    connect(m_modem, &gu::ComboBox::value_changed, this, &ServicePanel::modem_changed);
    connect(&m_parts.settings, &PortSettingsDialog::saved, this, [this](RunAs run_as, int port) {
        m_parts.control.signal_update(run_as, port);
        // The line parameters and the device may have changed: both lists show them.
        const auto present = platform::present_serial_ports();
        fill_port_list(present);
        fill_modem_list(present);
    });

    auto type = recall(kRecentKey, "LastType");
    auto port = recall(kRecentKey, "LastPort");
    if (type && port && (*type == 0 || *type == 1) && *port >= 1 && *port <= kPortCount) {
        select_type(*type);
        select_port(*port);
    }
    show_autostart_label();
    show_service_status();
    query_diagnostics();
    m_diagnostics_timer.setInterval(kDiagnosticsPollMs);
    connect(&m_diagnostics_timer, &QTimer::timeout, this, &ServicePanel::poll);
    m_diagnostics_timer.start();
}

void ServicePanel::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3);
    outer->setSpacing(3);
    auto* blocks = new QHBoxLayout;
    blocks->setSpacing(3);
    outer->addLayout(blocks);

    auto* left = new QGridLayout;
    left->setSpacing(2);
    // The lists cannot be typed into.
    m_type = new gu::ComboBox(this, false);
    m_type->setObjectName(QStringLiteral("runAsComboBox"));
    m_type->set_mapping({{QStringLiteral("0"), QStringLiteral("Desktop Applet")}, {QStringLiteral("1"), QStringLiteral("NT Service")}});
    m_type->set_value(QStringLiteral("0"));
    m_modem = new gu::ComboBox(this, false);
    m_modem->setObjectName(QStringLiteral("modemComboBox"));
    m_port = new gu::ComboBox(this, false);
    m_port->setObjectName(QStringLiteral("portComboBox"));
    m_configure = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Configure"), this);
    m_configure->setObjectName(QStringLiteral("configureButton"));
    const std::pair<const char*, QWidget*> rows[] = {{"Run &As:", m_type}, {"&Modem:", m_modem}, {"&Port:", m_port}};
    int row = 0;
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setBuddy(field);
        left->addWidget(label, row, 0);
        left->addWidget(field, row, 1);
        ++row;
    }
    left->addWidget(m_configure, 2, 2);
    m_status = elastic_label(QStringLiteral("statusLabel"), this);
    left->addWidget(m_status, 3, 0, 1, 3);
    left->setColumnStretch(1, 1);
    blocks->addLayout(left, 1);

    auto* right = new QGridLayout;
    right->setSpacing(2);
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_autostart = new QCheckBox(QStringLiteral("Autostart"), this);
    m_autostart->setObjectName(QStringLiteral("autostartCheckBox"));
    m_use_this = new QPushButton(QStringLiteral("Use rules that\nyou're editing"), this);
    m_use_this->setObjectName(QStringLiteral("useThisButton"));
    m_use_this->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_autocommit = new QCheckBox(QStringLiteral("Auto apply new rules when saved"), this);
    m_autocommit->setObjectName(QStringLiteral("autocommitCheckBox"));
    m_diagnostics = elastic_label(QStringLiteral("diagnosticsLabel"), this);
    right->addWidget(m_start, 0, 0);
    right->addWidget(m_stop, 0, 1);
    right->addWidget(m_autostart, 1, 0, 1, 2);
    right->addWidget(m_use_this, 0, 2, 2, 1);
    right->addWidget(m_autocommit, 2, 0, 1, 3);
    right->addWidget(m_diagnostics, 3, 0, 1, 3);
    blocks->addLayout(right, 1);

    auto* web = new QHBoxLayout;
    web->setSpacing(2);
    web->addStretch(1);
    m_web_status = new QLabel(QStringLiteral("Web/SOAP service is disabled"), this);
    m_web_status->setObjectName(QStringLiteral("webStatusLabel"));
    m_visit = link_label(QStringLiteral("Visit..."), QStringLiteral("visitLink"), this);
    m_web_configure = link_label(QStringLiteral("Configure..."), QStringLiteral("webConfigureLink"), this);
    web->addWidget(m_web_status);
    web->addWidget(m_visit);
    web->addWidget(m_web_configure);
    outer->addLayout(web);

    {
        // Listing the serial ports asks the system each time: one listing serves both lists.
        const auto present = platform::present_serial_ports();
        fill_port_list(present);
        select_port(1);
        fill_modem_list(present);
    }

    connect(m_configure, &QPushButton::clicked, this, [this] { port_setup(); });
    connect(m_start, &QPushButton::clicked, this, &ServicePanel::service_start);
    connect(m_stop, &QPushButton::clicked, this, &ServicePanel::service_stop);
    connect(m_autostart, &QCheckBox::clicked, this, &ServicePanel::set_autostart);
    connect(m_use_this, &QPushButton::clicked, this, &ServicePanel::use_this_file);
    connect(m_status, &QLabel::linkActivated, this, &ServicePanel::open_other_file);
    connect(m_diagnostics, &QLabel::linkActivated, this, &ServicePanel::show_log);
    connect(m_visit, &QLabel::linkActivated, this, [this] {
        const QString address = web_address();
        if (!address.isEmpty()) m_open_url(address);
    });
    connect(m_web_configure, &QLabel::linkActivated, this, [this] { port_setup("w50soap"); });
}

RunAs ServicePanel::selected_type() const { return m_type->value() == QStringLiteral("1") ? RunAs::machine : RunAs::desktop; }

int ServicePanel::selected_port() const { return std::clamp(m_port->value().toInt(), 1, kPortCount); }

void ServicePanel::select_port(int port) { m_port->set_value(QString::number(port)); }

int ServicePanel::modem_index() const {
    bool ok = false;
    const int index = m_modem->value().toInt(&ok);
    return ok && index >= 0 && index < static_cast<int>(m_modems.size()) ? index : -1;
}

void ServicePanel::select_modem(int index) { m_modem->set_value(index < 0 ? QString() : QString::number(index)); }

QWidget* ServicePanel::parent_for_boxes() const {
    QWidget* main = m_parts.editor.main_window();
    return main ? main : window();
}

QString ServicePanel::box_title() const { return parent_for_boxes()->windowTitle(); }

void ServicePanel::show_failure(const std::string& error, const char* hint) {
    gu::MessageBox::critical(parent_for_boxes(), QString::fromStdString(error), QString::fromUtf8(hint));
}

// Modems: the devices of the ports (their own, or the default one when it is present, and always
// the selected port's), then the present serial ports that no port uses, which belong to no port.
void ServicePanel::fill_modem_list(const std::vector<platform::SerialPortEntry>& present) {
    const QSignalBlocker blocker(m_modem);
    m_modems.clear();
    const Hive hive = platform::hive_of(selected_type());
    auto described = [&](const std::string& device) {
        for (const auto& entry : present) {
            if (entry.device == device && !entry.description.empty()) return device + " (" + entry.description + ")";
        }
        return device;
    };
    auto is_present = [&](const std::string& device) {
        return std::any_of(present.begin(), present.end(), [&](const auto& entry) { return entry.device == device; });
    };
    std::set<std::string> used;
    for (int port = 1; port <= kPortCount; ++port) {
        const std::string device = platform::serial_device(m_parts.registry, selected_type(), port);
        const bool own = m_parts.registry.read(hive, platform::port_key(port), platform::kDeviceValue).ok();
        if (!own && !is_present(device) && port != selected_port()) continue;
        used.insert(device);
        m_modems.emplace_back(QString::fromStdString(platform::port_name(port) + ": " + described(device)), port);
    }
    for (const auto& entry : present) {
        if (used.insert(entry.device).second) m_modems.emplace_back(QString::fromStdString(described(entry.device)), 0);
    }
    QList<QPair<QString, QString>> pairs;
    for (const auto& [label, port] : m_modems) pairs.append({QString::number(pairs.size()), label});
    m_modem->set_mapping(pairs);
    select_modem(-1);
    match_modem_to_port();
}

void ServicePanel::fill_port_list(const std::vector<platform::SerialPortEntry>& present_ports) {
    const QSignalBlocker blocker(m_port);
    const int selected = selected_port();
    QList<QPair<QString, QString>> pairs;
    std::set<std::string> present;
    for (const auto& entry : present_ports) present.insert(entry.device);
    const Hive hive = platform::hive_of(selected_type());
    for (int port = 1; port <= kPortCount; ++port) {
        const std::string parameters =
            m_parts.registry.read(hive, platform::port_key(port), "PortSettings").value_or("9600,n,8,1,none");
        pairs.append({QString::number(port), QStringLiteral("COM%1 (%2)").arg(port).arg(QString::fromStdString(parameters))});
    }
    m_port->set_mapping(pairs);
    // Ports whose device is present have a lightyellow background.
    for (int port = 1; port <= kPortCount; ++port) {
        if (present.count(platform::serial_device(m_parts.registry, selected_type(), port))) {
            m_port->list()->item(port - 1)->setBackground(QColor(QStringLiteral("lightyellow")));
        }
    }
    m_port->set_value(QString::number(selected));  // shows the entry's new text
}

void ServicePanel::select_type(int type) { m_type->set_value(QString::number(type)); }

void ServicePanel::show_autostart_label() {
    m_autostart->setText(selected_type() == RunAs::desktop ? QStringLiteral("Autostart on login")
                                                           : QStringLiteral("Autostart on boot"));
}

void ServicePanel::type_changed() {
    const auto present = platform::present_serial_ports();
    fill_port_list(present);
    fill_modem_list(present);
    show_autostart_label();
    show_service_status();
    query_diagnostics();
}

// Choosing a port selects its first modem, or none; it never moves the port again.
void ServicePanel::match_modem_to_port() {
    m_coupling = true;
    int modem = -1;
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        if (m_modems[i].second == selected_port()) {
            modem = static_cast<int>(i);
            break;
        }
    }
    const int current = modem_index();
    if (current < 0 || m_modems[static_cast<std::size_t>(current)].second != selected_port()) select_modem(modem);
    m_coupling = false;
}

void ServicePanel::port_changed() {
    // The selected port's device is always in the modem list.
    fill_modem_list(platform::present_serial_ports());
    show_service_status();
    query_diagnostics();
}

void ServicePanel::modem_changed() {
    const int index = modem_index();
    if (m_coupling || index < 0) return;
    const int port = m_modems[static_cast<std::size_t>(index)].second;
    if (port != 0 && port != selected_port()) select_port(port);
}

bool ServicePanel::is_running() {
    const ServiceState state = m_parts.control.state(selected_type(), selected_port());
    m_autostart->setChecked(state.autostart);
    return state.running;
}

bool ServicePanel::check_password() {
    return m_parts.password.check(selected_type(), selected_port(), parent_for_boxes(), box_title());
}

void ServicePanel::set_service_buttons(bool running, bool start_possible) {
    m_start->setEnabled(!running && start_possible);
    m_stop->setEnabled(running);
    const bool tests = running && selected_type() == RunAs::desktop;
    m_parts.editor.set_action_enabled(EditorAction::test_message, tests);
    m_parts.editor.set_action_enabled(EditorAction::test_message_out, tests);
}

void ServicePanel::show_service_status() {
    const RunAs type = selected_type();
    const int port = selected_port();
    (void)m_parts.registry.write_values(Hive::current_user, kRecentKey,
                                        {{"LastType", std::to_string(static_cast<int>(type))}, {"LastPort", std::to_string(port)}});
    StatusFacts facts;
    facts.running = is_running();
    m_shown_running = facts.running;
    show_httpd_status(facts.running);
    const Hive hive = platform::hive_of(type);
    if (auto name = m_parts.registry.read(hive, platform::port_key(port), "LastFileName")) {
        facts.last_file_name = QString::fromStdString(*name);
    }
    if (auto mtime = m_parts.registry.read(hive, platform::port_key(port), "LastFileMTime")) {
        facts.last_file_mtime = QString::fromStdString(*mtime);
    }
    facts.active_rule_file_exists = QFileInfo::exists(QString::fromStdString(platform::port_paths(type, port).rule_file));
    facts.edited_file = m_parts.editor.file_name();
    if (!facts.edited_file.isEmpty() && QFileInfo::exists(facts.edited_file)) {
        facts.edited_mtime = QFileInfo(facts.edited_file).lastModified().toSecsSinceEpoch();
    }
    facts.unsaved = m_parts.editor.unsaved();
    const StatusLine line = status_line(facts);
    set_service_buttons(facts.running, line.start_possible);
    m_use_this->setEnabled(line.install_enabled);
    m_other_file = line.other_file;
    m_status->setText(m_other_file.isEmpty() ? line.text.toHtmlEscaped() : link(line.text));
    m_status->setToolTip(line.text);
    m_parts.editor.set_action_enabled(EditorAction::load_that_file, !m_other_file.isEmpty());
}

void ServicePanel::query_diagnostics() {
    const RunAs type = selected_type();
    const int port = selected_port();
    const QString message = QString::fromStdString(
        m_parts.registry.read(platform::hive_of(type), platform::port_key(port), "lastMessage").value_or(""));
    if (message == m_shown_diagnostics) return;
    if (!message.isEmpty()) show_service_status();
    m_shown_diagnostics = message;
    m_view_log_enabled = QFileInfo::exists(QString::fromStdString(platform::port_paths(type, port).log_file));
    m_diagnostics->setText(m_view_log_enabled ? link(message) : message.toHtmlEscaped());
    m_diagnostics->setToolTip(message);
    m_parts.editor.set_action_enabled(EditorAction::view_log, m_view_log_enabled);
}

// A desktop process ended from outside (a logout's SIGTERM, a crash) leaves no status message
// behind, so the poll asks whether the service still runs instead of waiting for one.
void ServicePanel::poll() {
    query_diagnostics();
    if (m_parts.control.state(selected_type(), selected_port()).running != m_shown_running) show_service_status();
}

// The port's web service settings: stored, else the page's defaults; nothing when neither is known.
std::optional<std::string> ServicePanel::soap_settings() const {
    const auto settings = m_parts.settings.current_settings(selected_type(), selected_port());
    if (auto page = settings.find("w50soap"); page != settings.end()) return page->second;
    auto stored = m_parts.registry.read(platform::hive_of(selected_type()), platform::port_key(selected_port()), "Plugin.w50soap");
    if (stored) return *stored;
    return std::nullopt;
}

QString ServicePanel::web_address() const {
    const auto soap = soap_settings();
    if (!soap) return {};
    const std::string port = tcl::dict_get(*soap, "port").value_or("8090");
    return QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromStdString(port));
}

void ServicePanel::show_httpd_status(bool running) {
    const auto soap = soap_settings();
    if (!soap) {
        m_web_status->setText(QStringLiteral("Web/SOAP server state is unknown"));
        return;
    }
    const QString address = web_address();
    const bool enabled = tcl::get_boolean(tcl::dict_get(*soap, "enable").value_or("0")).value_or(false);
    if (!enabled) m_web_status->setText(QStringLiteral("Web/SOAP server is disabled."));
    else if (running) m_web_status->setText(QStringLiteral("Web/SOAP server is running at ") + address);
    else m_web_status->setText(QStringLiteral("Web/SOAP server is stopped. It is configured for ") + address);
}

void ServicePanel::editor_file_changed() { show_service_status(); }

void ServicePanel::editor_saved() {
    show_service_status();
    if (m_saving_for_install) return;
    if (m_autocommit->isChecked() && m_use_this->isEnabled()) use_this_file();
}

void ServicePanel::set_autostart(bool on) {
    if (check_password()) {
        if (auto done = m_parts.control.create_or_configure(selected_type(), selected_port(), on); !done) {
            show_failure(done.error(), "Can't configure service.\n\nTry running Dovrel as Administrator");
        }
    }
    show_service_status();
}

bool ServicePanel::use_this_file() {
    if (m_parts.editor.unsaved() || m_parts.editor.file_name().isEmpty()) {
        const QScopedValueRollback saving(m_saving_for_install, true);
        if (!m_parts.editor.save() || m_parts.editor.file_name().isEmpty()) return false;
    }
    if (!check_password()) return false;
    const RunAs type = selected_type();
    const int port = selected_port();
    if (auto done = m_parts.control.create_or_configure(type, port, std::nullopt); !done) {
        show_failure(done.error(), "Hint: try running Dovrel as Administrator.");
    }
    const std::string file = QFileInfo(m_parts.editor.file_name()).absoluteFilePath().toStdString();
    if (auto installed = m_parts.control.install_rules(type, port, file); !installed) {
        gu::MessageBox::critical(parent_for_boxes(), box_title(),
                                   QStringLiteral("Can't install the rules:\n\n") + QString::fromStdString(installed.error()));
        show_service_status();
        return false;
    }
    signal_update();
    show_service_status();
    return true;
}

void ServicePanel::signal_update() { m_parts.control.signal_update(selected_type(), selected_port()); }

void ServicePanel::refresh_later() { QTimer::singleShot(kRefreshAfterStartStopMs, this, &ServicePanel::show_service_status); }

bool ServicePanel::service_start() {
    if (!check_password()) return false;
    if (is_running()) {
        show_service_status();
        return true;
    }
    const RunAs type = selected_type();
    const int port = selected_port();
    if (type == RunAs::machine) {
        if (auto done = m_parts.control.create_or_configure(type, port, std::nullopt); !done) {
            show_failure(done.error(), "Can't configure service.\n\nTry running Dovrel as Administrator");
        }
    }
    if (auto started = m_parts.control.start(type, port); !started) {
        show_failure(started.error(), "Can't start service.\n\nTry running Dovrel as Administrator");
    }
    m_start->setEnabled(false);
    refresh_later();
    return true;
}

bool ServicePanel::service_stop() {
    if (!check_password()) return false;
    if (!is_running()) {
        show_service_status();
        return true;
    }
    if (auto stopped = m_parts.control.stop(selected_type(), selected_port()); !stopped) {
        // A desktop process that went away between the check and the request is no failure worth a box.
        if (selected_type() == RunAs::machine) show_failure(stopped.error(), "Can't stop service\n\nTry running Dovrel as Administrator");
    }
    m_stop->setEnabled(false);
    refresh_later();
    return true;
}

bool ServicePanel::cm_runservice() {
    if (!check_password()) return false;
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
    if (!QFileInfo::exists(file)) return;
    m_parts.log_viewer.view(QStringLiteral("Session Log: COM%1, %2")
                                .arg(port)
                                .arg(type == RunAs::desktop ? QStringLiteral("Desktop") : QStringLiteral("NT Service")),
                            file);
}

bool ServicePanel::port_setup(const std::string& page) {
    if (!check_password()) return false;
    m_parts.settings.open_for(selected_type(), selected_port(), page, m_configure);
    return true;
}

} // namespace dovrel::panel
