#pragma once
// The services of the ports as the panel manages them: a desktop process of the user (found through
// its IPC server "dovrel.com<n>", started detached with -MODE=DS, autostart as an XDG entry) or a
// machine-wide service through the platform's service manager (-MODE=NTSVC). Errors are the service
// manager's own texts; nothing here asks for more rights than the user has.

#include "platform/autostart.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "runtime/result.h"

#include <optional>
#include <string>

namespace dovrel::panel {

struct ServiceState {
    bool running = false;
    bool autostart = false;
};

class ServiceControl {
public:
    // executable: the program the services run (this executable).
    ServiceControl(const platform::Registry& registry, platform::ServiceManager& services,
                   platform::Autostart autostart, std::string executable);

    ServiceState state(platform::RunAs run_as, int port) const;

    // Creates or configures the port's service definition. Machine-wide: an existing service gets its
    // display name and command line (and start type when autostart is given); a missing one is created
    // (automatic start unless autostart is false, when nothing is done). Desktop: autostart true writes
    // the autostart entry, false removes it, nothing does nothing.
    Status create_or_configure(platform::RunAs run_as, int port, std::optional<bool> autostart) const;

    // Start and stop return once the request is made.
    Status start(platform::RunAs run_as, int port) const;
    Status stop(platform::RunAs run_as, int port) const;
    // Asks a running service to re-read its configuration; a service that does not run misses it.
    void signal_update(platform::RunAs run_as, int port) const;

    // Copies the rule file over the port's active rule file (atomically, creating its folder), then
    // records LastFileName and LastFileMTime; an error when either step fails.
    Status install_rules(platform::RunAs run_as, int port, const std::string& rule_file) const;

    const std::string& executable() const { return m_executable; }

private:
    std::vector<std::string> command_line(platform::RunAs run_as, int port) const;

    const platform::Registry& m_registry;
    platform::ServiceManager& m_services;
    platform::Autostart m_autostart;
    std::string m_executable;
};

// "dovrel.com<n>": the desktop process's IPC server.
std::string desktop_server_name(int port);

} // namespace dovrel::panel
