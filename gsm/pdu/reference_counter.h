#pragma once
// Reference numbers for concatenated messages: 1 to 255 in turn, never 0, seeded from the
// high-resolution clock at first use. One counter per modem thread; not thread-safe.

#include <cstdint>
#include <functional>
#include <optional>

namespace dovrel::gsm::pdu {

class ReferenceCounter {
public:
    using TickSource = std::function<std::uint64_t()>;

    // ticks seeds the counter at the first call; the default reads the steady clock.
    explicit ReferenceCounter(TickSource ticks = {});

    // The next reference number.
    int uidbyte();

private:
    TickSource m_ticks;
    std::optional<int> m_value;
};

} // namespace dovrel::gsm::pdu
