#pragma once
// The service backend for machines without systemd and for tests: a started service is a detached
// process (its own session, standard channels on /dev/null) whose pid and start time are kept in
// <run dir>/<name>.pid; stop sends SIGTERM, control 128 sends SIGHUP. Automatic start is recorded
// only: without a service manager nothing starts services at boot.

#include "platform/service_manager.h"
#include "platform/service_store.h"

namespace dovrel::platform {

class DirectServiceManager : public ServiceManager {
public:
    // run_dir: where the pid files go (<machine root>/run by default).
    explicit DirectServiceManager(Registry registry = Registry(), std::string run_dir = {});

    std::string backend_name() const override { return "direct"; }
    Status create(const ServiceDefinition& definition) override;
    Status configure(std::string_view name, const ServiceChanges& changes) override;
    Result<ServiceStatus> query(std::string_view name) const override;
    Result<ServiceDefinition> definition(std::string_view name) const override;
    Status start(std::string_view name) override;
    Status stop(std::string_view name) override;
    Status control(std::string_view name, int code) override;
    Status remove(std::string_view name) override;
    Result<std::vector<std::string>> enumerate(std::string_view pattern) const override;

    // The pid of the running service's process, or nothing.
    std::optional<int> running_pid(std::string_view name) const;

private:
    std::string pid_file(std::string_view name) const;
    Status signal_running(std::string_view name, int signal_number) const;

    ServiceStore m_store;
    std::string m_run_dir;
};

} // namespace dovrel::platform
