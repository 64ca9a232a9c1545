#pragma once
// The service backend for machines that run systemd. Every service is an instance of the template
// unit dovrel@.service ("dovrel.COM1" is dovrel@COM1.service); its drop-in
// dovrel@COM1.service.d/dovrel.conf gives its display name and command line. Automatic start is
// "systemctl enable", on demand "disable". The service reports readiness (Type=notify) and stops on
// SIGTERM; control 128 is SIGHUP to the main process. No call waits for a state change (--no-block).

#include "platform/service_manager.h"
#include "platform/service_store.h"

#include <QStringList>

namespace dovrel::platform {

// The template unit's text (tests verify it with systemd-analyze).
std::string systemd_template_unit();
// The drop-in of one service; fails for texts a unit file cannot carry (control characters).
Result<std::string> systemd_drop_in(const ServiceDefinition& definition);
// "dovrel.COM1" -> "dovrel@COM1.service"; other names are refused.
Result<std::string> systemd_unit_name(std::string_view service_name);

class SystemdServiceManager : public ServiceManager {
public:
    // unit_dir: /etc/systemd/system by default; systemctl: the program, looked up on PATH.
    explicit SystemdServiceManager(Registry registry = Registry(), std::string unit_dir = "/etc/systemd/system",
                                   std::string systemctl = "systemctl");

    std::string backend_name() const override { return "systemd"; }
    Status create(const ServiceDefinition& definition) override;
    Status configure(std::string_view name, const ServiceChanges& changes) override;
    Result<ServiceStatus> query(std::string_view name) const override;
    Result<ServiceDefinition> definition(std::string_view name) const override;
    Status start(std::string_view name) override;
    Status stop(std::string_view name) override;
    Status control(std::string_view name, int code) override;
    Status remove(std::string_view name) override;
    Result<std::vector<std::string>> enumerate(std::string_view pattern) const override;

private:
    // Runs systemctl; the output, or an error text naming the command and its complaint.
    Result<std::string> systemctl(const QStringList& arguments, bool check_exit = true) const;
    Status install_units(const ServiceDefinition& definition, bool start_type_changed) const;
    Result<std::string> unit_of_existing(std::string_view name) const;

    ServiceStore m_store;
    std::string m_unit_dir;
    std::string m_systemctl;
};

} // namespace dovrel::platform
