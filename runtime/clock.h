#pragma once
// The time source a class reads, handed in so that a test can move the time on by hand.

#include <chrono>
#include <functional>

namespace dovrel {

// The current time on Source's clock.
template <typename Source>
using ClockOf = std::function<typename Source::time_point()>;

// Intervals, deadlines and timeouts: the steady clock, which no change of the system time moves.
using Clock = ClockOf<std::chrono::steady_clock>;

} // namespace dovrel
