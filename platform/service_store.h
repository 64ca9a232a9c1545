#pragma once
// The service definitions both service backends keep in the registry:
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\<name> with DisplayName, ImagePath (the
// command line as a Tcl list), Start ("2" automatic, "3" on demand, as Windows numbers them) and
// Description.

#include "platform/registry.h"
#include "platform/service_manager.h"

namespace dovrel::platform {

inline constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services";

// Service names are 1 to 64 characters of [A-Za-z0-9._-], not starting with ".".
Status check_service_name(std::string_view name);

class ServiceStore {
public:
    explicit ServiceStore(Registry registry) : m_registry(std::move(registry)) {}

    bool exists(std::string_view name) const;
    Result<ServiceDefinition> read(std::string_view name) const;
    // Creates (fails when it exists) or changes a definition.
    Status create(const ServiceDefinition& definition) const;
    Result<ServiceDefinition> change(std::string_view name, const ServiceChanges& changes) const;
    Status remove(std::string_view name) const;
    Result<std::vector<std::string>> names(std::string_view pattern) const;

private:
    Status write(const ServiceDefinition& definition) const;
    Registry m_registry;
};

} // namespace dovrel::platform
