#pragma once
// The workers a service process runs with.

#include "service/service_core.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity);

} // namespace dovrel::service
