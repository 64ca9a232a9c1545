#pragma once
// How many outgoing messages wait to be sent, whoever queued them (rules, spools, SOAP, mail, the send
// utility): those posted to the COMM thread and not yet taken, and those in its send queue. Read from
// any thread; the mail-to-SMS server asks it before it takes more.

#include <atomic>
#include <cstddef>
#include <memory>

namespace dovrel::service {

class OutgoingBacklog : public std::enable_shared_from_this<OutgoingBacklog> {
public:
    std::size_t size() const { return m_in_transit.load() + m_queued.load(); }
    // The COMM thread's send queue, as its length changes.
    void set_queued(std::size_t count) { m_queued.store(count); }
    // Counts one request on its way to the COMM thread until the returned token is dropped: after the
    // thread has queued it, or when the posted delivery is discarded unrun.
    std::shared_ptr<void> in_transit();

private:
    std::atomic<std::size_t> m_in_transit{0};
    std::atomic<std::size_t> m_queued{0};
};

} // namespace dovrel::service
