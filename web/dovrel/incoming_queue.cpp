/*
 * Keeps incoming messages for SOAP monitors in a window whose first message has the absolute
 * number m_base. Each monitor holds an absolute position: messages returns everything from it,
 * confirm advances it, and trim drops what every monitor has passed. The window holds at most
 * max_messages; overflow drops the oldest, pulls lagging monitors forward and counts the drop for
 * take_dropped. expire_idle removes monitors unused longer than idle_limit.
 */
#include "web/dovrel/incoming_queue.h"

#include "runtime/tcl_values.h"
#include "web/dovrel/outgoing_tracker.h"

#include <algorithm>

namespace dovrel::web::dovrel_soap {

QueuedMessage queued_message_from(const IncomingRecord& record) {
    return {record.get("text"), record.get("peer"), record.get("smsc"), record.get("timestamp")};
}

IncomingQueue::IncomingQueue(IncomingQueueLimits limits, Clock clock)
    : m_limits(limits), m_clock(std::move(clock)) {
    // A limit of zero would drop every message as soon as it arrived.
    if (m_limits.max_messages == 0) m_limits.max_messages = 1;
}

bool IncomingQueue::push(QueuedMessage message) {
    if (m_monitors.empty()) return false;
    m_messages.push_back(std::move(message));
    if (m_messages.size() > m_limits.max_messages) {
        m_messages.pop_front();
        ++m_base;
        ++m_dropped;
        // Monitors that had not read the dropped message start at the oldest one left.
        for (auto& [id, monitor] : m_monitors) monitor.position = std::max(monitor.position, m_base);
    }
    return true;
}

std::uint64_t IncomingQueue::create_monitor() {
    ++m_last_monitor;
    // A new monitor starts at m_base, so it also sees messages still held for other monitors.
    m_monitors[m_last_monitor] = Monitor{m_base, m_clock()};
    return m_last_monitor;
}

IncomingQueue::Monitor* IncomingQueue::find(const std::string& id_text) {
    auto id = parse_identifier(id_text);
    if (!id) return nullptr;
    auto it = m_monitors.find(*id);
    return it == m_monitors.end() ? nullptr : &it->second;
}

bool IncomingQueue::delete_monitor(const std::string& id_text) {
    auto id = parse_identifier(id_text);
    if (!id || m_monitors.erase(*id) == 0) return false;
    trim();
    return true;
}

Result<std::vector<QueuedMessage>> IncomingQueue::messages(const std::string& id_text) {
    Monitor* monitor = find(id_text);
    if (!monitor) return make_error("Unknown message monitor \"" + id_text + "\"");
    monitor->last_used = m_clock();
    // Positions are absolute, e.g. base 10, position 12 and 5 held messages return the last 3.
    std::uint64_t from = monitor->position > m_base ? monitor->position - m_base : 0;
    if (from >= m_messages.size()) return std::vector<QueuedMessage>{};
    return std::vector<QueuedMessage>(m_messages.begin() + static_cast<std::ptrdiff_t>(from), m_messages.end());
}

Result<bool> IncomingQueue::confirm(const std::string& id_text, const std::string& count_text) {
    Monitor* monitor = find(id_text);
    if (!monitor) return false;
    auto count = tcl::get_wide_int(count_text);
    if (!count) return make_error(count.error());
    if (*count < 0) return make_error("messageCount must not be negative: " + count_text);
    monitor->last_used = m_clock();
    const std::uint64_t end = m_base + m_messages.size();
    // Confirming more than is held stops at the end, e.g. base 10, 5 held, position 12 and count 7
    // move it to 15.
    const std::uint64_t room = end > monitor->position ? end - monitor->position : 0;
    monitor->position += std::min<std::uint64_t>(static_cast<std::uint64_t>(*count), room);
    trim();
    return true;
}

void IncomingQueue::trim() {
    if (m_monitors.empty()) {
        m_messages.clear();
        return;
    }
    std::uint64_t lowest = m_monitors.begin()->second.position;
    for (const auto& [id, monitor] : m_monitors) lowest = std::min(lowest, monitor.position);
    // The lowest position decides, e.g. positions 12 and 14 with base 10 drop 2 messages and make
    // 12 the base.
    if (lowest <= m_base) return;
    const std::uint64_t drop = std::min<std::uint64_t>(lowest - m_base, m_messages.size());
    m_messages.erase(m_messages.begin(), m_messages.begin() + static_cast<std::ptrdiff_t>(drop));
    m_base = lowest;
}

std::vector<std::uint64_t> IncomingQueue::expire_idle() {
    std::vector<std::uint64_t> expired;
    const auto now = m_clock();
    for (auto it = m_monitors.begin(); it != m_monitors.end();) {
        if (now - it->second.last_used > m_limits.idle_limit) {
            expired.push_back(it->first);
            it = m_monitors.erase(it);
        } else {
            ++it;
        }
    }
    if (!expired.empty()) trim();
    return expired;
}

// Returns the overflow drops since the last call and resets the count to zero.
std::uint64_t IncomingQueue::take_dropped() { return std::exchange(m_dropped, 0); }

} // namespace dovrel::web::dovrel_soap
