/*
 * Keeps a running total of SMS parts in step with the deque. Each request's part count is computed
 * once by service::sms_parts when it enters. Every removal subtracts the stored count, so parts()
 * never has to count again.
 */
#include "gsm/comm/send_queue.h"

#include "bus/outgoing_backlog.h"

#include <algorithm>

namespace dovrel::gsm::comm {

SendQueue::Entry SendQueue::entry_of(OutgoingRequest request) {
    const std::size_t parts = service::sms_parts(request);
    return Entry{std::move(request), parts};
}

void SendQueue::push_back(OutgoingRequest request) {
    m_entries.push_back(entry_of(std::move(request)));
    m_parts += m_entries.back().parts;
}

void SendQueue::push_front(OutgoingRequest request) {
    m_entries.push_front(entry_of(std::move(request)));
    m_parts += m_entries.front().parts;
}

OutgoingRequest SendQueue::take_front() {
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    m_parts -= entry.parts;
    return std::move(entry.request);
}

// The predicate also subtracts the parts of each entry it removes, so the total stays right
// without a second pass; std::erase_if returns how many entries went.
std::size_t SendQueue::erase_if(const std::function<bool(const OutgoingRequest&)>& matches) {
    return std::erase_if(m_entries, [&](const Entry& entry) {
        if (!matches(entry.request)) return false;
        m_parts -= entry.parts;
        return true;
    });
}

} // namespace dovrel::gsm::comm
