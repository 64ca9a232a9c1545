#pragma once
// The COMM thread's queue of requests waiting for the modem, and how many SMS parts they make
// together: the waiting limit of the mail server goes by parts (the modem's time goes by parts), so
// a long message from any door weighs what it costs to send.

#include "runtime/message_types.h"

#include <cstddef>
#include <deque>
#include <functional>

namespace dovrel::gsm::comm {

class SendQueue {
public:
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    std::size_t parts() const { return m_parts; }

    void push_back(OutgoingRequest request);
    // Back to the front: a request taken for sending that must wait again.
    void push_front(OutgoingRequest request);
    OutgoingRequest take_front();
    // Drops the requests that match; how many went.
    std::size_t erase_if(const std::function<bool(const OutgoingRequest&)>& matches);

private:
    struct Entry {
        OutgoingRequest request;
        std::size_t parts;
    };
    static Entry entry_of(OutgoingRequest request);

    std::deque<Entry> m_entries;
    std::size_t m_parts = 0;
};

} // namespace dovrel::gsm::comm
