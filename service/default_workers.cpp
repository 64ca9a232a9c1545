#include "service/default_workers.h"

#include "service/db/db_thread_worker.h"
#include "service/placeholder_workers.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    WorkerFactory factory;
    factory.comm = [](ServiceBus&) { return std::make_unique<IdleCommWorker>(); };
    factory.db = [spool_dir = identity.spool_dir](ServiceBus& bus) -> std::unique_ptr<DbWorker> {
        DbThreadOptions options;
        options.spool_dir = spool_dir;
        return std::make_unique<DbThreadWorker>(db_thread_services(bus), std::move(options));
    };
    factory.pop3 = [](ServiceBus&) { return std::make_unique<IdlePop3Worker>(); };
    return factory;
}

} // namespace dovrel::service
