#pragma once
// Records what fakes in several threads were asked, in arrival order.

#include <mutex>
#include <string>
#include <vector>

namespace dovrel::test {

class EventJournal {
public:
    void add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

} // namespace dovrel::test
