#pragma once
// How many SMS parts wait to be sent, whoever queued them (rules, spools, SOAP, mail, the send
// utility): those of the requests posted to the COMM thread and not yet taken, and those in its send
// queue. Read from any thread; the mail-to-SMS server asks it before it takes more.

#include "runtime/message_types.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace dovrel::service {

// The parts the modem sends for a request's text; a text it cannot send counts as one.
std::size_t sms_parts(const OutgoingRequest& request);

class OutgoingBacklog : public std::enable_shared_from_this<OutgoingBacklog> {
public:
    std::size_t size() const { return m_in_transit.load() + m_queued.load(); }
    // The parts in the COMM thread's send queue, as they change.
    void set_queued(std::size_t parts) { m_queued.store(parts); }
    // Counts the parts of one request on its way to the COMM thread until the returned token is
    // dropped: after the thread has queued it, or when the posted delivery is discarded unrun.
    std::shared_ptr<void> in_transit(std::size_t parts);

private:
    std::atomic<std::size_t> m_in_transit{0};
    std::atomic<std::size_t> m_queued{0};
};

} // namespace dovrel::service
