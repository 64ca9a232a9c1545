#pragma once
// How many SMS parts wait to be sent, whoever queued them (rules, spools, SOAP, mail, the send
// utility): those of the requests posted to the COMM thread and not yet taken, and those in its send
// queue. Read from any thread. The doors that take messages from clients (mail, SOAP) keep it under
// one waiting limit before they take more.

#include "runtime/message_types.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace dovrel::service {

// The SMS parts that may wait to be sent before the client doors refuse more (mail with 452, SOAP
// with a fault): the modem's time goes by parts.
inline constexpr std::size_t kMaxWaitingParts = 1000;

// The parts the modem sends for a request's text; a text it cannot send counts as one.
std::size_t sms_parts(const OutgoingRequest& request);

// Parts counted as waiting while it is held; released when the last copy is dropped.
using WaitingParts = std::shared_ptr<void>;

class OutgoingBacklog : public std::enable_shared_from_this<OutgoingBacklog> {
public:
    std::size_t size() const { return m_in_transit.load() + m_queued.load(); }
    std::size_t limit() const { return m_limit.load(); }
    void set_limit(std::size_t parts) { m_limit.store(parts); }
    // The parts in the COMM thread's send queue, as they change.
    void set_queued(std::size_t parts) { m_queued.store(parts); }
    // Counts the parts of one request on its way to the COMM thread until the returned token is
    // dropped: after the thread has queued it, or when the posted delivery is discarded unrun.
    WaitingParts in_transit(std::size_t parts);
    // The same, only when the parts fit under the limit with everything that waits already; null when
    // they do not. Checked and counted in one step, so doors in different threads cannot both take
    // the last room.
    WaitingParts reserve(std::size_t parts);

private:
    // Takes parts off the count when the last copy is dropped.
    WaitingParts release_token(std::size_t parts);

    std::atomic<std::size_t> m_in_transit{0};
    std::atomic<std::size_t> m_queued{0};
    std::atomic<std::size_t> m_limit{kMaxWaitingParts};
};

} // namespace dovrel::service
