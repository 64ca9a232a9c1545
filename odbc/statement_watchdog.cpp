/*
 * watch() arms a deadline and starts the waiting thread on first use, a Watch's destructor clears
 * it through disarm(), and run() cuts the socket only if a deadline passes untouched. Once m_fired
 * is set, watch() arms nothing more.
 */
#include "odbc/statement_watchdog.h"

namespace dovrel::odbc {

StatementWatchdog::~StatementWatchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

StatementWatchdog::Watch StatementWatchdog::watch() {
    if (!m_socket || m_limit.count() <= 0 || m_fired) return Watch(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
    return Watch(this);
}

void StatementWatchdog::disarm() {
    std::lock_guard lock(m_mutex);
    m_deadline.reset();
}

void StatementWatchdog::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_deadline) {
            m_wake.wait(lock);
            continue;
        }
        const auto deadline = *m_deadline;
        // A wake-up may come from a new watch or a disarm, so the socket is cut only when the wait
        // times out and the same deadline is still set.
        if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_deadline == deadline) {
            m_fired = true;
            m_deadline.reset();
            cut(*m_socket);
        }
    }
}

std::string StatementWatchdog::diagnostics() const {
    const auto seconds = std::chrono::duration<double>(m_limit).count();
    std::string text = std::to_string(seconds);
    // Trims the zeros of the fixed-point text: 1500 ms gives "1.500000", then "1.5"; 30000 ms ends
    // as "30." and loses the dot on the next line.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return "08S01/0: statement time limit of " + text + " s exceeded, connection dropped";
}

} // namespace dovrel::odbc
