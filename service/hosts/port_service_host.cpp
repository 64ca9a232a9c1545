#include "service/hosts/port_service_host.h"

#include "platform/device_lock.h"
#include "platform/open_file_limit.h"
#include "platform/port_lock.h"
#include "platform/port_paths.h"
#include "platform/service_signals.h"
#include "runtime/log_text.h"
#include "service/default_workers.h"
#include "service/service_log.h"
#include "service/trusted_paths.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace dovrel::service {

// What the process holds for as long as it serves the port; the modem only until the modem thread
// takes it over with the channel it opens.
struct PortServiceHost::Claim {
    platform::PortLock port;
    platform::DeviceLock device;
};

PortServiceHost::PortServiceHost(PortLocation port) : m_port(std::move(port)) {}

PortServiceHost::~PortServiceHost() = default;

int PortServiceHost::run() {
    // Every client connection holds a descriptor: use all the service manager allows.
    (void)platform::raise_open_file_limit();

    const ServiceIdentity identity = service_identity(m_port);
    m_core = std::make_unique<ServiceCore>(
        identity, default_worker_factory(identity), [this] { return read_configuration(); },
        [this](const std::string& message) { return store_last_message(m_registry, m_port, message); },
        [this](const std::string& text) { show_status(text); });

    if (auto quiet = before_claim()) return *quiet;
    if (!claim()) return 1;
    after_claim();

    platform::ServiceSignals signals;
    if (auto installed = signals.install(); !installed) {
        refuse(installed.error(), true);
        return 1;
    }
    QObject::connect(&signals, &platform::ServiceSignals::stop_requested, &m_context, [this] { stop_now(0); });
    QObject::connect(&signals, &platform::ServiceSignals::reread_requested, &m_context,
                     [this] { m_core->request_reread(); });

    // In the event loop, so that a stop during the start (the first configuration waits for the
    // rules in a loop of its own) ends the main loop.
    std::string failure;
    QTimer::singleShot(0, &m_context, [this, &failure] {
        (void)platform::notify_ready();
        // The modem thread locks the device whenever its channel is open (and releases it with each
        // recovery's close); the start's own lock only kept a second process out until then.
        m_claim->device = platform::DeviceLock();
        std::string stage = "while starting the service";
        Status started = m_core->load(DOVREL_VERSION);
        if (started) {
            stage = "while reading the configuration";
            started = m_core->set_config_from_registry();
        }
        // A stop during the start (the first rules may take minutes to load) ends the start: what
        // it cut short is no failure.
        if (!started && !m_core->shutting_down() && !setup_failed(started.error(), stage)) failure = started.error();
        if (!failure.empty()) stop_now(1);
    });
    const int code = QCoreApplication::exec();
    if (!m_core->finish_shutdown()) {
        // A worker is still busy: end now rather than wait for it (the stop time is bounded).
        std::fflush(nullptr);
        std::_Exit(code);
    }
    // The start-up error box of the run mode says why, with exit code 1.
    if (!failure.empty()) throw std::runtime_error(failure);
    return code;
}

// The trusted paths come first: nothing is written where others could have placed a link. The port's
// lock is next, before anything of the port is touched (a second process would share the first's
// journals and log), and then its modem.
Status PortServiceHost::claim() {
    if (auto trusted = check_port_paths(m_port); !trusted) {
        refuse(refusal_text(trusted.error()), false);
        return make_error(trusted.error());
    }
    auto claim = std::make_unique<Claim>();
    auto port_lock = platform::PortLock::acquire(m_port.run_as, m_port.number);
    if (!port_lock) {
        refuse("not starting: " + port_lock.error(), true);
        return make_error(port_lock.error());
    }
    claim->port = std::move(*port_lock);
    const std::string device = platform::serial_device(m_registry, m_port.run_as, m_port.number);
    auto device_lock = platform::DeviceLock::acquire(device);
    if (!device_lock) {
        refuse("not starting: " + device_lock.error(), true);
        return make_error(device_lock.error());
    }
    claim->device = std::move(*device_lock);
    m_claim = std::move(claim);
    return ok_status();
}

// Standard error reaches a terminal or the service manager's journal; the log and the status message
// reach the panel that started the process.
void PortServiceHost::refuse(const std::string& text, bool paths_trusted) {
    print_error_output("dovrel: " + text);
    if (!paths_trusted) return;
    ServiceLog log(
        platform::port_paths(m_port.run_as, m_port.number).log_file,
        [this](const std::string& message) { return store_last_message(m_registry, m_port, message); },
        ServiceLog::Start::append);
    log.log("STATUS", text);
}

Result<RegistryConfiguration> PortServiceHost::read_configuration() {
    // Someone may have opened a folder to others while the process ran: nothing more is read.
    if (auto trusted = check_port_paths(m_port); !trusted) {
        const std::string text = refusal_text(trusted.error());
        m_core->log("STATUS", text);
        QTimer::singleShot(0, &m_context, [this] { stop_now(1); });
        return make_error(text, ErrorCode::logged);
    }
    return read_port_configuration(m_registry, m_protection, m_port,
                                   [this](const std::string& topic, const std::string& text) {
                                       m_core->log(topic, text);
                                   });
}

void PortServiceHost::stop_now(int code) {
    before_stop();
    (void)platform::notify_stopping();
    // The process ends once the work in progress is done, or at the stop limit.
    m_core->shutdown([code] { QCoreApplication::exit(code); });
}

void PortServiceHost::stop_later(int delay_ms) {
    before_stop();
    QTimer::singleShot(delay_ms, &m_context, [this] {
        (void)platform::notify_stopping();
        m_core->shutdown([] { QCoreApplication::exit(0); });
    });
}

} // namespace dovrel::service
