#include "service/default_workers.h"

#include "gateways/pop3/pop3_reception.h"
#include "gateways/pop3/pop3_reception_worker.h"
#include "platform/port_paths.h"
#include "service/placeholder_workers.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    const auto run_as = static_cast<platform::RunAs>(identity.service_type);
    const int port_number = platform::parse_port_name(identity.port).value_or(1);
    WorkerFactory factory;
    factory.comm = [](ServiceBus&) { return std::make_unique<IdleCommWorker>(); };
    factory.db = [](ServiceBus&) { return std::make_unique<IdleDbWorker>(); };
    factory.pop3 = [run_as, port_number](ServiceBus& bus) {
        return std::make_unique<pop3::Pop3ReceptionWorker>(
            pop3::reception_options(run_as, port_number), bus.log_fn(),
            [&bus](IncomingRecord record) { bus.incoming_sms_db(std::move(record)); });
    };
    return factory;
}

} // namespace dovrel::service
