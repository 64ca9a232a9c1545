#pragma once
// The SOAP service DOVREL: its declarations on the SOAP framework, its state (outgoing identifiers,
// incoming queue with monitors, session statistics) and the entry points that the main thread's
// relays call. Operation bodies and entry points run one at a time under the service's lock.

#include "bus/worker_services.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"
#include "web/dovrel/id_reservation.h"
#include "web/dovrel/incoming_queue.h"
#include "web/dovrel/outgoing_tracker.h"
#include "web/dovrel/soap_statistics.h"
#include "web/soap/soap_service.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dovrel::web::dovrel_soap {

// The settings of the service declaration.
struct DovrelServiceSettings {
    std::string namespace_host = "dovrel.localhost";  // host part of the data namespace
    std::string author = "Dovrel for Linux";          // author line of the description page
    std::size_t max_tracked_ids = 1u << 20;           // outgoing identifiers remembered
    // The port's identifier reservation (IdReservation); empty: identifiers start at 1 and are not kept.
    std::string id_file;
    IncomingQueueLimits queue;
};

class DovrelSoapService {
public:
    // epoch: distinct for every instance in this process (see next_epoch()). With an id_file, the
    // numbering goes on above the reservation and the epoch is this instance's first identifier
    // (distinct for every instance of the port, as their identifiers are).
    DovrelSoapService(DovrelServiceSettings settings, service::WebServices services, std::uint64_t epoch,
                      Clock clock = &std::chrono::steady_clock::now);

    std::shared_ptr<const SoapService> soap() const { return m_soap; }

    // Entry points of the main thread's relays.
    void incoming_sms(const IncomingRecord& record);
    void soap_confirm(const std::string& key, SendStatus status);
    // The confirmation keys of messages an earlier instance of the port accepted, queued again after
    // a restart: their identifiers answer for them.
    void soap_recovered(const std::vector<std::string>& keys);
    void statistics_set(const std::string& field, long long value);
    // What the main thread kept of the session before this instance: figures and recovered requests.
    void take_over(const service::SoapHandover& handover);

    // A fresh epoch for a new instance (counts up from 1 in this process).
    static std::uint64_t next_epoch();

private:
    void declare();
    Result<SoapValue> send_message(const SoapValue& message);
    void expire_monitors();

    service::WebServices m_services;  // outward messages: to the main thread, asynchronously
    std::shared_ptr<SoapService> m_soap;
    // Touched only under m_soap's lock.
    OutgoingTracker m_outgoing;
    std::optional<IdReservation> m_ids;
    std::string m_ids_error;  // why no identifier can be issued (a reservation that cannot be read)
    std::uint64_t m_first_id = 1;  // the first identifier this instance issues
    IncomingQueue m_incoming;
    SoapStatistics m_statistics;
    bool m_queue_full_logged = false;
};

} // namespace dovrel::web::dovrel_soap
