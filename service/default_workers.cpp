#include "service/default_workers.h"

#include "gateways/http/http_sms_gateway.h"
#include "gateways/pop3/pop3_reception.h"
#include "gateways/pop3/pop3_reception_worker.h"
#include "gsm/comm/modem_worker.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/actions/standard_actions.h"
#include "service/db/db_thread_worker.h"
#include "web/dovrel/dovrel_web_worker.h"

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    const auto run_as = static_cast<platform::RunAs>(identity.service_type);
    const int port_number = platform::parse_port_name(identity.port).value_or(1);
    WorkerFactory factory;

    factory.comm = [run_as, port_number](ServiceBus& bus) {
        gsm::comm::ModemWorkerOptions options;
        // Made inside the COMM thread, where its replies arrive. The port key's GatewayAddress, when
        // set, replaces the gateway's default address (an http:// address turns TLS off); it is read
        // for each message, so a changed address needs no restart.
        options.make_diverter = [&bus, run_as, port_number] {
            gateways::HttpGatewayOptions gateway;
            gateway.configured_address = [run_as, port_number] {
                auto address = platform::Registry{}.read(platform::hive_of(run_as), platform::port_key(port_number),
                                                         "GatewayAddress");
                return address ? QString::fromStdString(*address) : QString();
            };
            return std::make_shared<gateways::HttpSmsGateway>(bus.log_fn(), gateway);
        };
        return std::make_unique<gsm::comm::ModemWorker>(
            comm_services(bus), [run_as](int n) { return platform::serial_device(platform::Registry{}, run_as, n); },
            std::move(options));
    };

    factory.db = [identity, run_as, port_number](ServiceBus& bus) -> std::unique_ptr<DbWorker> {
        DbThreadOptions options;
        options.spool_dir = identity.spool_dir;
        options.register_actions = [](rules::ActionRegistry& registry) { rules::register_standard_actions(registry); };
        gateways::FtpReceiverContext ftp;
        ftp.hive = platform::hive_of(run_as);
        ftp.port_key = platform::port_key(port_number);
        ftp.spool_base = identity.spool_base;
        options.ftp = std::move(ftp);
        return std::make_unique<DbThreadWorker>(db_thread_services(bus), std::move(options));
    };

    factory.pop3 = [run_as, port_number](ServiceBus& bus) {
        return std::make_unique<pop3::Pop3ReceptionWorker>(
            pop3::reception_options(run_as, port_number), bus.log_fn(),
            [&bus](IncomingRecord record) { bus.incoming_sms_db(std::move(record)); });
    };
    factory.web = web::dovrel_soap::web_worker_factory(identity.spool_base);
    return factory;
}

} // namespace dovrel::service
