#pragma once
// The one start-up path of a port's service process, for both run modes: the port's lock, its
// trusted paths, its modem, the core, the signals and the shutdown live here once. A host (the
// machine-wide service, the desktop process) adds what is its own through the hooks below.
//
// A process that cannot start says why on standard error and, where its folders are trusted, in the
// port's log and its status message (the panel's diagnostics line), and ends with exit code 1.

#include "platform/data_protection.h"
#include "platform/registry.h"
#include "service/registry_configuration.h"
#include "service/service_core.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace dovrel::service {

class PortServiceHost {
public:
    explicit PortServiceHost(PortLocation port);
    virtual ~PortServiceHost();
    PortServiceHost(const PortServiceHost&) = delete;
    PortServiceHost& operator=(const PortServiceHost&) = delete;

    // The process's life from the port's claim to its end, in the running application's event loop;
    // the exit code.
    int run();

protected:
    ServiceCore& core() { return *m_core; }
    const PortLocation& port() const { return m_port; }
    const platform::Registry& registry() const { return m_registry; }

    // Ends the service as a stop request does, after delay_ms (the desktop's tray and IPC stop).
    void stop_later(int delay_ms);

    // Each status line, for the desktop's tray.
    virtual void show_status(const std::string& text) { (void)text; }
    // Once the core stands, before the port is claimed: an exit code ends the process quietly.
    virtual std::optional<int> before_claim() { return std::nullopt; }
    // Once the port is claimed.
    virtual void after_claim() {}
    // Before the service shuts down.
    virtual void before_stop() {}
    // A failure of loading (stage "while starting the service") or of the first configuration
    // ("while reading the configuration"). False ends the process with exit code 1.
    virtual bool setup_failed(const std::string& error, const std::string& stage) = 0;

private:
    Status claim();
    void refuse(const std::string& text, bool paths_trusted);
    Result<RegistryConfiguration> read_configuration();
    void stop_now(int code);

    PortLocation m_port;
    platform::Registry m_registry;
    platform::DataProtection m_protection;
    std::unique_ptr<ServiceCore> m_core;
    struct Claim;
    std::unique_ptr<Claim> m_claim;
    QObject m_context;  // owns the timers of this host's delayed work
};

} // namespace dovrel::service
