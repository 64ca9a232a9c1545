/*
 * Builds the factory a service process uses to make its workers: each WorkerFactory member is a
 * closure that takes the ServiceBus and makes the COMM, DB, POP3 or web worker for one port. The
 * closures hold the identity, run-as mode and port number by value, so they stay valid after this
 * call returns. Registry values such as the serial device, gateway address and database timeouts
 * are read inside later calls rather than here, so a changed key takes effect without a new
 * factory.
 */
#include "service/default_workers.h"

#include "gateways/http/http_sms_gateway.h"
#include "gateways/pop3/pop3_reception.h"
#include "gateways/pop3/pop3_reception_worker.h"
#include "gsm/comm/modem_worker.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/actions/standard_actions.h"
#include "rules/rule_file_key.h"
#include "runtime/journal_folder.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"
#include "service/db/db_thread_worker.h"
#include "service/db/odbc_rule_database.h"
#include "web/dovrel/dovrel_web_worker.h"

namespace dovrel::service {

namespace {

// A port key's value in whole seconds, not negative; fallback when absent or not such a number.
int port_seconds(const platform::Registry& registry, platform::RunAs run_as, int port_number, const char* name,
                 int fallback) {
    // The key is the port's key in the hive of the run-as mode. For example, "20" gives 20 and "0"
    // gives 0, while "-5", a missing value or text tcl::get_int rejects gives the fallback.
    auto text = registry.read(platform::hive_of(run_as), platform::port_key(port_number), name);
    if (!text) return fallback;
    auto seconds = tcl::get_int(*text);
    return seconds && *seconds >= 0 ? *seconds : fallback;
}

} // namespace

int database_login_timeout(const platform::Registry& registry, platform::RunAs run_as, int port_number) {
    return port_seconds(registry, run_as, port_number, "DatabaseLoginTimeout", kDefaultLoginTimeoutSeconds);
}

int database_statement_timeout(const platform::Registry& registry, platform::RunAs run_as, int port_number) {
    return port_seconds(registry, run_as, port_number, "DatabaseStatementTimeout", kDefaultStatementTimeoutSeconds);
}

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    // The numeric service type is used as the RunAs value as is.
    const auto run_as = static_cast<platform::RunAs>(identity.service_type);
    // A port name that does not parse is treated as port 1, so that port's keys are read.
    const int port_number = platform::parse_port_name(identity.port).value_or(1);
    WorkerFactory factory;

    factory.comm = [identity, run_as, port_number](ServiceBus& bus) {
        gsm::comm::ModemWorkerOptions options;
        options.incoming_journal_dir = journal_folder_path(identity.spool_base, kIncomingJournal);
        options.outgoing_journal = bus.outgoing_journal();
        // Made inside the COMM thread, where its replies arrive. The port key's GatewayAddress, when
        // set, replaces the gateway's default address (an http:// address turns TLS off); it is read
        // for each message, so a changed address needs no restart.
        options.make_diverter = [&bus, run_as, port_number] {
            gateways::HttpGatewayOptions gateway;
            gateway.configured_address = [run_as, port_number] {
                auto address = platform::Registry{}.read(platform::hive_of(run_as), platform::port_key(port_number),
                                                         settings::kGatewayAddressValue);
                return address ? QString::fromStdString(*address) : QString();
            };
            return std::make_shared<gateways::HttpSmsGateway>(bus.log_fn(), gateway);
        };
        // The device function builds a fresh Registry and reads it on each call for port n, so a
        // changed device key is picked up on the next open.
        return std::make_unique<gsm::comm::ModemWorker>(
            comm_services(bus), [run_as](int n) { return platform::serial_device(platform::Registry{}, run_as, n); },
            std::move(options));
    };

    factory.db = [identity, run_as, port_number](ServiceBus& bus) -> std::unique_ptr<DbWorker> {
        DbThreadOptions options;
        options.spool_dir = identity.spool_dir;
        // The cipher key is read once, when the DB worker is made, unlike the timeouts below.
        options.cipher_key = rules::rule_file_key(platform::Registry{});
        options.register_actions = [](rules::ActionRegistry& registry) { rules::register_standard_actions(registry); };
        // The port key's DatabaseLoginTimeout (seconds, 0 = the driver's own) and DatabaseStatementTimeout
        // (seconds, 0 = none), read for each attempt.
        options.connector = odbc_rule_database_connector(
            [run_as, port_number] { return database_login_timeout(platform::Registry{}, run_as, port_number); },
            [run_as, port_number] { return database_statement_timeout(platform::Registry{}, run_as, port_number); });
        // The FTP receiver is given the hive and port key where its settings live, and the spool
        // base.
        gateways::FtpReceiverContext ftp;
        ftp.hive = platform::hive_of(run_as);
        ftp.port_key = platform::port_key(port_number);
        ftp.spool_base = identity.spool_base;
        options.ftp = std::move(ftp);
        options.plugins_folder = platform::plugins_folder(run_as);
        return std::make_unique<DbThreadWorker>(db_thread_services(bus), std::move(options));
    };

    // Each message the POP3 worker receives is handed to the bus as an incoming record for the DB
    // side.
    factory.pop3 = [run_as, port_number](ServiceBus& bus) {
        return std::make_unique<pop3::Pop3ReceptionWorker>(
            pop3::reception_options(run_as, port_number), bus.log_fn(),
            [&bus](IncomingRecord record) { bus.incoming_sms_db(std::move(record)); });
    };
    factory.web = [spool_base = identity.spool_base](ServiceBus& bus, const WebSettings& settings,
                                                     const SoapHandover& handover) {
        return web::dovrel_soap::start_web_worker(spool_base, web_services(bus), settings, handover);
    };
    return factory;
}

} // namespace dovrel::service
