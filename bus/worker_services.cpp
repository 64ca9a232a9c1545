/*
 * Builds each worker's service struct from one ServiceBus. Most entries are lambdas that capture
 * the bus by reference and forward to the matching bus call, so the bus must outlive the structs
 * and every copy of them. The backlog entries capture the bus's shared_ptr to the OutgoingBacklog
 * instead, which keeps the backlog alive on its own.
 */
#include "bus/worker_services.h"

namespace dovrel::service {

CommServices comm_services(ServiceBus& bus) {
    CommServices services;
    services.log = bus.log_fn();
    services.pass_incoming = [&bus](const IncomingRecord& record) { bus.pass_incoming(record); };
    services.confirm_sent = [&bus](const OutgoingRequest& request, SendStatus status) {
        bus.confirm_sent(request, status);
    };
    services.modem_away = [&bus](const std::vector<OutgoingRequest>& withdrawn) { bus.modem_away(withdrawn); };
    services.modem_back = [&bus] { bus.modem_back(); };
    services.soap_statistics_delta = [&bus](const std::string& key, long long delta) {
        bus.soap_statistics_delta(key, delta);
    };
    services.soap_statistics_set = [&bus](const std::string& key, long long value) {
        bus.soap_statistics_set(key, value);
    };
    services.soap_recovered = [&bus](const std::vector<std::string>& keys) { bus.soap_recovered(keys); };
    // Reports the part count of the COMM send queue: the count push_sms's in-transit token hands
    // over to.
    services.queued_parts = [backlog = bus.outgoing_backlog()](std::size_t parts) { backlog->set_queued(parts); };
    return services;
}

DbThreadServices db_thread_services(ServiceBus& bus) {
    DbThreadServices services;
    services.log = bus.log_fn();
    services.push_sms = [&bus](const OutgoingRequest& request) { bus.push_sms(request); };
    // Returns the request the journal handed back; the DB thread pushes that one after
    // acknowledging it.
    services.keep_outgoing = [&bus](OutgoingRequest request) { return bus.keep_outgoing(std::move(request)); };
    services.show_status = [&bus](const std::string& text) { bus.show_status(text); };
    services.soap_confirm = [&bus](const std::string& key, SendStatus status) { bus.soap_confirm(key, status); };
    services.outgoing_backlog = [backlog = bus.outgoing_backlog()] { return backlog->size(); };
    return services;
}

WebServices web_services(ServiceBus& bus) {
    WebServices services;
    services.log = bus.log_fn();
    // The token from backlog->reserve travels with the request through pass_outgoing and holds the
    // room until the main thread has handed the request on.
    services.reserve_waiting = [backlog = bus.outgoing_backlog()](std::size_t parts) { return backlog->reserve(parts); };
    services.pass_outgoing = [&bus](OutgoingRequest request, WaitingParts reserved) {
        bus.pass_outgoing(std::move(request), std::move(reserved));
    };
    services.soap_cancel = [&bus](std::string key, std::string value) {
        bus.soap_cancel(std::move(key), std::move(value));
    };
    return services;
}

} // namespace dovrel::service
