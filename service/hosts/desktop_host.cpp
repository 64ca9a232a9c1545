#include "service/hosts/desktop_host.h"

#include "platform/data_protection.h"
#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "platform/open_file_limit.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "platform/service_signals.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"
#include "service/default_workers.h"
#include "service/hosts/desktop_commands.h"
#include "service/hosts/desktop_tray.h"
#include "service/registry_configuration.h"
#include "service/trusted_paths.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace dovrel::service {

namespace {

// Without a display the process still serves its port; only the tray icon is missing.
void choose_display_platform() {
    if (std::getenv("QT_QPA_PLATFORM")) return;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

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

} // namespace

int desktop_service_main(int argc, char** argv, std::vector<std::string> args) {
    const std::string com = args.empty() ? std::string() : ascii_lower(args.front());
    auto number = platform::parse_port_name(com);
    // Not a port of ours: end quietly, as a second instance does.
    if (com.rfind("com", 0) != 0 || !number) return 0;

    const PortLocation port{platform::RunAs::desktop, *number, com};
    if (auto trusted = check_port_paths(port); !trusted) {
        std::fprintf(stderr, "dovrel: %s\n", refusal_text(trusted.error()).c_str());
        return 1;
    }

    choose_display_platform();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Qt switched to the user's locale; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");

    // Every client connection holds a descriptor: use all the service manager allows.
    (void)platform::raise_open_file_limit();

    platform::Registry registry;
    platform::DataProtection protection;
    const ServiceIdentity identity = service_identity(port);

    std::unique_ptr<ServiceCore> core;
    std::unique_ptr<DesktopTray> tray;
    auto stop_service = [&] {
        if (tray) tray->remove();
        QTimer::singleShot(100, &app, [&] { core->shutdown([] { QCoreApplication::exit(0); }); });
    };

    core = std::make_unique<ServiceCore>(
        identity, default_worker_factory(identity),
        [&]() -> Result<RegistryConfiguration> {
            // Someone may have opened a folder to others while the process ran: nothing more is read.
            if (auto trusted = check_port_paths(port); !trusted) {
                const std::string text = refusal_text(trusted.error());
                core->log("STATUS", text);
                QTimer::singleShot(0, &app, [&] { core->shutdown([] { QCoreApplication::exit(1); }); });
                return make_error(text, ErrorCode::logged);
            }
            return read_port_configuration(registry, protection, port,
                                           [&](const std::string& t, const std::string& m) { core->log(t, m); });
        },
        [&](const std::string& message) { return store_last_message(registry, port, message); },
        [&](const std::string& text) {
            if (tray) tray->set_tooltip(text);
        });

    platform::IpcServer server(desktop_service_commands(*core, stop_service));
    server.set_log([&core](const std::string& topic, const std::string& text) { core->log(topic, text); });
    if (auto listening = server.listen("dovrel." + com); !listening) {
        if (listening.error_code() == ErrorCode::locked) return 0;  // another process serves this port
        // Without its name no editor or send utility could reach the process: say why it ends.
        std::fprintf(stderr, "dovrel: the desktop service for %s cannot start: %s\n", com.c_str(),
                     listening.error().c_str());
        return 1;
    }
    // The machine-wide service of the same port, or a desktop process of another user.
    auto port_lock = platform::PortLock::acquire(platform::RunAs::desktop, *number);
    if (!port_lock) {
        std::fprintf(stderr, "dovrel: not starting: %s\n", port_lock.error().c_str());
        return 1;
    }

    tray = std::make_unique<DesktopTray>(
        ascii_upper(com), [&] { return !core->main_settings().tray_menu_disabled; },
        [&] { invoke_editor(registry, *number); }, stop_service);

    // The session's end (logout) sends SIGTERM: the service ends at once as a stopped machine
    // service does, with its "Shut down" line; SIGHUP re-reads the configuration, as there.
    platform::ServiceSignals signals;
    if (auto installed = signals.install(); !installed) throw std::runtime_error(installed.error());
    QObject::connect(&signals, &platform::ServiceSignals::stop_requested, &app, [&] {
        if (tray) tray->remove();
        core->shutdown(nullptr);
        QCoreApplication::exit(0);
    });
    QObject::connect(&signals, &platform::ServiceSignals::reread_requested, &app, [&] { core->request_reread(); });

    if (auto loaded = core->load(DOVREL_VERSION); !loaded) throw std::runtime_error(loaded.error());
    if (auto configured = core->set_config_from_registry(); !configured) throw std::runtime_error(configured.error());
    const int code = app.exec();
    if (!core->finish_shutdown()) {
        // A worker is still busy: end now rather than wait for it (the stop time is bounded).
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace dovrel::service
