/*
 * Holds back a line equal to the last one written while within the window, counting it, and
 * reports that count before the next written line.
 */
#include "runtime/repeated_line_filter.h"

namespace dovrel {

RepeatedLineFilter::RepeatedLineFilter(std::chrono::milliseconds window, Clock clock)
    : m_window(window), m_clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

std::vector<std::string> RepeatedLineFilter::filter(const std::string& text) {
    const auto now = m_clock();
    // The window runs from the last written line: with 10 s, repeats at 5 s and 9 s are held, and
    // one at 11 s is written after a note of 2.
    if (m_any && text == m_last && now - m_last_written < m_window) {
        ++m_held;
        return {};
    }
    std::vector<std::string> out;
    if (m_held > 0) {
        out.push_back("(the line before was repeated " + std::to_string(m_held) + " more times)");
    }
    out.push_back(text);
    m_last = text;
    m_any = true;
    m_last_written = now;
    m_held = 0;
    return out;
}

} // namespace dovrel
