#pragma once
// The incoming messages kept for SOAP clients, and the message monitors that read them.
//
// A monitor is a client's read position (an absolute index) in one shared queue; a message is
// forgotten once every monitor has confirmed it. Messages are kept only while a monitor exists.
// The queue is bounded (the oldest message goes when a new one would exceed it), a monitor cannot
// confirm past the end of the queue, and a monitor that nobody uses for idle_limit expires.

#include "runtime/clock.h"
#include "runtime/message_types.h"
#include "runtime/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dovrel::web::dovrel_soap {

// What a client reads of an incoming message (recipient is always empty and isFlash "false").
struct QueuedMessage {
    std::string text;
    std::string sender;
    std::string smsc;
    std::string time_stamp;
};

QueuedMessage queued_message_from(const IncomingRecord& record);

struct IncomingQueueLimits {
    std::size_t max_messages = 1u << 17;
    std::chrono::steady_clock::duration idle_limit = std::chrono::hours(1);
};

class IncomingQueue {
public:

    IncomingQueue(IncomingQueueLimits limits, Clock clock);

    // Appends a message when a monitor exists; false when it was not kept (no monitor).
    bool push(QueuedMessage message);

    std::uint64_t create_monitor();
    bool delete_monitor(const std::string& id_text);
    // The messages from the monitor's position to the end; an error for an unknown monitor.
    Result<std::vector<QueuedMessage>> messages(const std::string& id_text);
    // Moves the monitor on by count (at most to the end of the queue); false for an unknown monitor,
    // an error for a count that is not an integer or is negative.
    Result<bool> confirm(const std::string& id_text, const std::string& count_text);

    // Removes the monitors idle for longer than the limit; returns their ids.
    std::vector<std::uint64_t> expire_idle();

    std::size_t size() const { return m_messages.size(); }
    std::uint64_t base_index() const { return m_base; }
    std::size_t monitor_count() const { return m_monitors.size(); }
    // Messages dropped because the queue was full, since the last call.
    std::uint64_t take_dropped();

private:
    struct Monitor {
        std::uint64_t position;
        std::chrono::steady_clock::time_point last_used;
    };
    Monitor* find(const std::string& id_text);
    void trim();

    IncomingQueueLimits m_limits;
    Clock m_clock;
    std::deque<QueuedMessage> m_messages;
    std::uint64_t m_base = 0;
    std::uint64_t m_last_monitor = 0;
    std::uint64_t m_dropped = 0;
    std::map<std::uint64_t, Monitor> m_monitors;
};

} // namespace dovrel::web::dovrel_soap
