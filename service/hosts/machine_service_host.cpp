#include "service/hosts/machine_service_host.h"

#include "platform/data_protection.h"
#include "platform/file_util.h"
#include "platform/open_file_limit.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "platform/service_signals.h"
#include "service/default_workers.h"
#include "service/registry_configuration.h"
#include "service/trusted_paths.h"

#include <QCoreApplication>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <cstdio>

namespace dovrel::service {

namespace {

// Set-up errors are kept for the control panel; the text carries no configuration values.
void record_setup_error(const platform::Registry& registry, const std::string& message, const std::string& stage) {
    (void)registry.write(platform::Hive::local_machine, platform::kProductKey, "LastNTError", message + " -- " + stage);
}

} // namespace

int machine_service_main(int argc, char** argv, std::vector<std::string> args) {
    QCoreApplication app(argc, argv);
    // Qt switched to the user's locale; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");
    const std::string port_arg = args.empty() ? std::string() : args.front();
    auto number = platform::parse_port_name(port_arg);
    if (!number) {
        std::fprintf(stderr, "dovrel: -MODE=NTSVC needs a port name such as COM1: %s\n", number.error().c_str());
        return 1;
    }

    // Before anything of the port is touched: a second process would share the first's journals and log.
    auto port_lock = platform::PortLock::acquire(platform::RunAs::machine, *number);
    if (!port_lock) {
        std::fprintf(stderr, "dovrel: not starting: %s\n", port_lock.error().c_str());
        return 1;
    }

    const PortLocation port{platform::RunAs::machine, *number, port_arg};
    if (auto trusted = check_port_paths(port); !trusted) {
        std::fprintf(stderr, "dovrel: %s\n", refusal_text(trusted.error()).c_str());
        return 1;
    }

    // Every client connection holds a descriptor: use all the service manager allows.
    (void)platform::raise_open_file_limit();

    platform::Registry registry;
    platform::DataProtection protection;
    const ServiceIdentity identity = service_identity(port);

    // The send utility drops its files here; a failure shows later as a spool error.
    (void)platform::make_directories(identity.spool_dir, 0770);
    (void)registry.write(platform::Hive::local_machine, platform::kProductKey, "LastNT", port_arg);

    ServiceCore* core_ptr = nullptr;
    ServiceCore core(
        identity, default_worker_factory(identity),
        [&]() -> Result<RegistryConfiguration> {
            // Someone may have opened a folder to others while the service ran: nothing more is read.
            if (auto trusted = check_port_paths(port); !trusted) {
                const std::string text = refusal_text(trusted.error());
                if (core_ptr) {
                    core_ptr->log("STATUS", text);
                    QTimer::singleShot(0, &app, [&] {
                        core.shutdown(nullptr);
                        QCoreApplication::exit(1);
                    });
                }
                return make_error(text, ErrorCode::logged);
            }
            return read_port_configuration(registry, protection, port, [&](const std::string& t, const std::string& m) {
                if (core_ptr) core_ptr->log(t, m);
            });
        },
        [&](const std::string& message) { return store_last_message(registry, port, message); }, nullptr);
    core_ptr = &core;

    platform::ServiceSignals signals;
    if (auto installed = signals.install(); !installed) {
        std::fprintf(stderr, "dovrel: %s\n", installed.error().c_str());
        return 1;
    }
    QObject::connect(&signals, &platform::ServiceSignals::stop_requested, &app, [&] {
        (void)platform::notify_stopping();
        // A stopped service ends at once: no need to wait out the shutdown's delays.
        core.shutdown(nullptr);
        QCoreApplication::exit(0);
    });
    QObject::connect(&signals, &platform::ServiceSignals::reread_requested, &app, [&] { core.request_reread(); });

    QTimer::singleShot(0, &app, [&] {
        (void)platform::notify_ready();
        if (auto loaded = core.load(DOVREL_VERSION); !loaded) {
            record_setup_error(registry, loaded.error(), "while starting the service");
            return;
        }
        if (auto configured = core.set_config_from_registry(); !configured) {
            record_setup_error(registry, configured.error(), "while reading the configuration");
        }
    });
    const int code = app.exec();
    if (!core.finish_shutdown()) {
        // A worker is still busy: end now rather than wait for it (the stop time is bounded).
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace dovrel::service
