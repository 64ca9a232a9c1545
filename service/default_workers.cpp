#include "service/default_workers.h"

#include "gsm/comm/modem_worker.h"
#include "platform/port_paths.h"
#include "service/placeholder_workers.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    WorkerFactory factory;
    factory.comm = [run_as = identity.service_type == 0 ? platform::RunAs::desktop : platform::RunAs::machine](ServiceBus& bus) {
        return std::make_unique<gsm::comm::ModemWorker>(
            bus, [run_as](int n) { return platform::serial_device(platform::Registry{}, run_as, n); });
    };
    factory.db = [](ServiceBus&) { return std::make_unique<IdleDbWorker>(); };
    factory.pop3 = [](ServiceBus&) { return std::make_unique<IdlePop3Worker>(); };
    return factory;
}

} // namespace dovrel::service
