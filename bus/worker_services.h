#pragma once
// What each worker may call of the rest of the process: a struct of functions, made from the bus by
// the service core's worker factory (or by a test from its own recorders). A worker never holds the
// bus itself, so it cannot reach a thread it has no business with.

#include "bus/service_bus.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <functional>
#include <string>
#include <vector>

namespace dovrel::service {

// The COMM thread: records to the main thread, outcomes to the DB thread, SOAP statistics.
struct CommServices {
    LogFn log;
    std::function<void(const IncomingRecord&)> pass_incoming;
    // The outcome of a request that carried -dbid, -filename or -callback.
    std::function<void(const OutgoingRequest&, SendStatus)> confirm_sent;
    // The port has had no working modem for its limit: the spool table's requests taken out of the
    // queue unsent (DbWorker::modem_away); and the modem works again. Either may be empty.
    std::function<void(const std::vector<OutgoingRequest>&)> modem_away;
    std::function<void()> modem_back;
    std::function<void(const std::string& key, long long delta)> soap_statistics_delta;
    std::function<void(const std::string& key, long long value)> soap_statistics_set;
    // The SOAP confirmation keys of the requests recovered from the outgoing journal, before they are
    // queued: the web server answers for their identifiers again (may be empty).
    std::function<void(const std::vector<std::string>& keys)> soap_recovered;
    // The SMS parts in the send queue whenever they change (may be empty).
    std::function<void(std::size_t)> queued_parts;
};
CommServices comm_services(ServiceBus& bus);

// The DB thread: requests to the COMM thread, status and SOAP confirmations to the main thread.
struct DbThreadServices {
    LogFn log;
    std::function<void(const OutgoingRequest&)> push_sms;  // to the COMM thread
    // Writes an accepted request to the outgoing journal at once (before it is acknowledged).
    std::function<OutgoingRequest(OutgoingRequest)> keep_outgoing;
    std::function<void(const std::string&)> show_status;
    std::function<void(const std::string& key, SendStatus status)> soap_confirm;
    // How many outgoing messages wait to be sent, all sources together (may be empty).
    std::function<std::size_t()> outgoing_backlog;
};
DbThreadServices db_thread_services(ServiceBus& bus);

// The web server's SOAP service: requests and cancellations to the main thread, which passes them on
// to the COMM thread. The defaults do nothing, for a service that only answers.
struct WebServices {
    LogFn log = null_log();
    // Room under the waiting limit for this many SMS parts, held until pass_outgoing has handed the
    // request on; null when the limit leaves none. The default always grants it.
    std::function<WaitingParts(std::size_t parts)> reserve_waiting = [](std::size_t) {
        return WaitingParts(std::make_shared<char>());
    };
    std::function<void(OutgoingRequest, WaitingParts)> pass_outgoing = [](OutgoingRequest, WaitingParts) {};
    std::function<void(std::string key, std::string value)> soap_cancel = [](std::string, std::string) {};
};
WebServices web_services(ServiceBus& bus);

} // namespace dovrel::service
