#pragma once
// Machine-wide services, one per port ("dovrel.COM<n>"), in place of the Windows service control
// manager. Two backends behind this interface: systemd (a template unit with one drop-in per service,
// driven through systemctl; used when systemd runs) and a direct one (a detached process with a pid
// file; used otherwise and in tests). Both keep the definitions (display name, command line, start
// type, description) under HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\<name>.
//
// Start, stop and control return once the request is made; they do not wait for the new state.
// Stop is SIGTERM, the user control code 128 is SIGHUP. Errors are texts a panel can show.
// Service names compare without regard to case.

#include "runtime/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::platform {

enum class StartType { automatic, on_demand };
enum class ServiceState { stopped, running };

// The only user control code a service understands: re-read the configuration.
inline constexpr int kRereadControl = 128;

struct ServiceDefinition {
    std::string name;                       // "dovrel.COM1"
    std::string display_name;               // "Dovrel Reception Service on COM1"
    std::vector<std::string> command_line;  // program (absolute path) and arguments; no shell
    StartType start_type = StartType::automatic;
    std::string description;  // "Dovrel: handle incoming messages (COM1)"
};

// What configure changes; an absent field stays as it is.
struct ServiceChanges {
    std::optional<std::string> display_name;
    std::optional<std::vector<std::string>> command_line;
    std::optional<StartType> start_type;
    std::optional<std::string> description;
};

struct ServiceStatus {
    bool exists = false;
    ServiceState state = ServiceState::stopped;  // starting and stopping count as running
    StartType start_type = StartType::on_demand;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    // "systemd" or "direct".
    virtual std::string backend_name() const = 0;

    // Fails when a service of that name exists.
    virtual Status create(const ServiceDefinition& definition) = 0;
    virtual Status configure(std::string_view name, const ServiceChanges& changes) = 0;
    // A missing service is no error: exists is false.
    virtual Result<ServiceStatus> query(std::string_view name) const = 0;
    virtual Result<ServiceDefinition> definition(std::string_view name) const = 0;
    virtual Status start(std::string_view name) = 0;
    virtual Status stop(std::string_view name) = 0;
    // Only kRereadControl is accepted.
    virtual Status control(std::string_view name, int code) = 0;
    // Removes the definition; a running process is not stopped (stop it first).
    virtual Status remove(std::string_view name) = 0;
    // Names of the defined services that match a glob pattern (case-sensitive, "dovrel.COM*"), sorted.
    virtual Result<std::vector<std::string>> enumerate(std::string_view pattern) const = 0;
};

// "dovrel.COM<n>".
std::string service_name_for_port(int number);

// systemd when it runs (/run/systemd/system exists) and DOVREL_ROOT is not set, else direct;
// DOVREL_SERVICE_MANAGER=systemd|direct decides instead when set.
std::unique_ptr<ServiceManager> make_service_manager();

} // namespace dovrel::platform
