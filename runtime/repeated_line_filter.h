#pragma once
// Keeps a log from flooding when one failure repeats in a tight loop (an accept loop out of file
// descriptors): a line equal to the last one written is held back for a while, and the count of held
// lines is written before the next line that gets through. Not thread-safe: one filter per writer.

#include "runtime/clock.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dovrel {

class RepeatedLineFilter {
public:
    explicit RepeatedLineFilter(std::chrono::milliseconds window = std::chrono::seconds(10), Clock clock = {});

    // The lines to write for text: none while it repeats the last line written within the window;
    // otherwise a note of the repeats held back (if any), then text.
    std::vector<std::string> filter(const std::string& text);

private:
    std::chrono::milliseconds m_window;
    Clock m_clock;
    std::string m_last;
    bool m_any = false;
    std::chrono::steady_clock::time_point m_last_written;
    long long m_held = 0;
};

} // namespace dovrel
