#pragma once
// A check of the start that may wait for ever on another program (a display server that accepts and
// never answers) runs on a thread of its own, and the start waits for it a limited time. While it
// waits, a SIGTERM ends the process by its default action, also where the start holds the signal
// (platform/signal_hold.h): nothing has begun that a stop would have to finish. A check out of time
// stays behind, blocked on its thread; the caller ends the process soon after.
//
//   const BoundedCheckOutcome outcome = run_bounded_check(check, std::chrono::seconds(10));
//   if (!outcome.finished) say(outcome.waiting_on + " does not answer");

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace dovrel {

// The check tells what it waits on now ("the display \":87\""), so that one out of time can be named.
using BoundedCheckNote = std::function<void(const std::string& waiting_on)>;
// Returns a problem as one line of text, or nothing.
using BoundedCheck = std::function<std::optional<std::string>(const BoundedCheckNote& note)>;

struct BoundedCheckOutcome {
    bool finished = false;
    std::optional<std::string> problem;  // the check's, when it finished
    std::string waiting_on;              // the last one noted, when it did not
};

BoundedCheckOutcome run_bounded_check(BoundedCheck check, std::chrono::milliseconds limit);

} // namespace dovrel
