#include "service/default_workers.h"

#include "service/placeholder_workers.h"
#include "web/dovrel/dovrel_web_worker.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    WorkerFactory factory;
    factory.comm = [](ServiceBus&) { return std::make_unique<IdleCommWorker>(); };
    factory.db = [](ServiceBus&) { return std::make_unique<IdleDbWorker>(); };
    factory.pop3 = [](ServiceBus&) { return std::make_unique<IdlePop3Worker>(); };
    factory.web = web::dovrel_soap::web_worker_factory(identity.spool_base);
    return factory;
}

} // namespace dovrel::service
