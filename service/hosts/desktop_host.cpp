#include "service/hosts/desktop_host.h"

#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "runtime/log_text.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"
#include "service/hosts/desktop_commands.h"
#include "service/hosts/desktop_tray.h"
#include "service/hosts/port_service_host.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <optional>

namespace dovrel::service {

namespace {

// The tray menu's stop: the icon goes at once, the shutdown 100 ms later.
constexpr int kStopDelayMs = 100;

// Opens the port's last installed rule file in the running editor, or starts one on it.
void invoke_editor(const platform::Registry& registry, int port_number) {
    auto file = registry.read(platform::Hive::current_user, platform::port_key(port_number), "LastFileName");
    if (!file || file->empty()) return;
    if (platform::ipc_server_exists("dovrelEditor")) {
        (void)platform::ipc_post("dovrelEditor", tcl::merge_list({"cm_open", *file}));
        return;
    }
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QString::fromStdString(*file)});
}

class DesktopHost : public PortServiceHost {
public:
    using PortServiceHost::PortServiceHost;

private:
    void show_status(const std::string& text) override {
        if (m_tray) m_tray->set_tooltip(text);
    }

    // The IPC name is the user's own: a second process of the user for the port ends quietly.
    std::optional<int> before_claim() override {
        const std::string& com = port().port_as_held;
        m_server = std::make_unique<platform::IpcServer>(
            desktop_service_commands(core(), [this] { stop_later(kStopDelayMs); }));
        m_server->set_log([this](const std::string& topic, const std::string& text) { core().log(topic, text); });
        if (auto listening = m_server->listen("dovrel." + com); !listening) {
            if (listening.error_code() == ErrorCode::locked) return 0;
            // Without its name no editor or send utility could reach the process: say why it ends.
            print_error_output("dovrel: the desktop service for " + com + " cannot start: " + listening.error());
            return 1;
        }
        return std::nullopt;
    }

    void after_claim() override {
        const int number = port().number;
        m_tray = std::make_unique<DesktopTray>(
            ascii_upper(port().port_as_held), [this] { return !core().main_settings().tray_menu_disabled; },
            [this, number] { invoke_editor(registry(), number); }, [this] { stop_later(kStopDelayMs); });
    }

    void before_stop() override {
        if (m_tray) m_tray->remove();
    }

    // A fresh account has no rule file installed yet: the process runs on as a machine-wide service
    // does (its log and status line say so). Any other failure ends it through the start-up box.
    bool setup_failed(const std::string& error, const std::string& stage) override {
        (void)error;
        (void)stage;
        const std::string rules = platform::port_paths(platform::RunAs::desktop, port().number).rule_file;
        return !QFileInfo::exists(QString::fromStdString(rules));
    }

    std::unique_ptr<platform::IpcServer> m_server;
    std::unique_ptr<DesktopTray> m_tray;
};

} // namespace

std::optional<int> desktop_port_number(const std::vector<std::string>& args) {
    const std::string com = args.empty() ? std::string() : ascii_lower(args.front());
    auto number = platform::parse_port_name(com);
    if (com.rfind("com", 0) != 0 || !number) return std::nullopt;
    return *number;
}

int desktop_service_main(std::vector<std::string> args) {
    const auto number = desktop_port_number(args);
    if (!number) return 0;
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopHost host(PortLocation{platform::RunAs::desktop, *number, ascii_lower(args.front())});
    return host.run();
}

} // namespace dovrel::service
