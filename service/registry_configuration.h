#pragma once
// Reads a port's configuration from its registry key, and stores its status line there.

#include "platform/data_protection.h"
#include "platform/registry.h"
#include "service/service_core.h"

namespace dovrel::service {

struct PortLocation {
    platform::RunAs run_as = platform::RunAs::machine;
    int number = 1;
    std::string port_as_held;  // "com1" for a desktop process, the argument as given for a service
};

// The rule file, line parameters, last installed file and every "Plugin.*" page of the port key,
// with the secret fields unprotected. Missing values and a missing key give the defaults.
Result<RegistryConfiguration> read_port_configuration(const platform::Registry& registry,
                                                      const platform::DataProtection& protection,
                                                      const PortLocation& port, const LogFn& log);

// The identity of a port's service process: its files and its key.
ServiceIdentity service_identity(const PortLocation& port);

// Writes the port's lastMessage; false when the registry refused.
bool store_last_message(const platform::Registry& registry, const PortLocation& port, const std::string& message);

} // namespace dovrel::service
