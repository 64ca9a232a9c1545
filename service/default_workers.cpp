#include "service/default_workers.h"

#include "service/placeholder_workers.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity&) {
    WorkerFactory factory;
    factory.comm = [](ServiceBus&) { return std::make_unique<IdleCommWorker>(); };
    factory.db = [](ServiceBus&) { return std::make_unique<IdleDbWorker>(); };
    factory.pop3 = [](ServiceBus&) { return std::make_unique<IdlePop3Worker>(); };
    return factory;
}

} // namespace dovrel::service
