#pragma once
// The workers a service process runs with.

#include "platform/port_paths.h"
#include "platform/registry.h"
#include "service/service_core.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity);

// The port key's DatabaseLoginTimeout in seconds: how long one attempt to connect the rules'
// database may take; 15 when absent or not a number, 0 leaves it to the driver.
int database_login_timeout(const platform::Registry& registry, platform::RunAs run_as, int port_number);
// The port key's DatabaseStatementTimeout in seconds: how long one statement on the rules' database
// may take before its connection is dropped and made again; 30 when absent or not a number, 0: no limit.
int database_statement_timeout(const platform::Registry& registry, platform::RunAs run_as, int port_number);

} // namespace dovrel::service
