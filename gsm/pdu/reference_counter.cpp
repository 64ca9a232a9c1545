/*
 * Hands out concatenation references from a counter that is seeded at its first use.
 */
#include "gsm/pdu/reference_counter.h"

#include <chrono>

namespace dovrel::gsm::pdu {

ReferenceCounter::ReferenceCounter(TickSource ticks) : m_ticks(std::move(ticks)) {
    if (!m_ticks) {
        m_ticks = [] {
            return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        };
    }
}

int ReferenceCounter::uidbyte() {
    // The seed lies in 0..253, so the first number is 1..254. After 255 the stored value resets to
    // 0, and the next call returns 1.
    if (!m_value) m_value = static_cast<int>(m_ticks() % 254);
    const int next = *m_value + 1;
    m_value = next == 255 ? 0 : next;
    return next;
}

} // namespace dovrel::gsm::pdu
