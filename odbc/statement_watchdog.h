#pragma once
// The time limit of a connection's statements. A server that stops answering (a frozen host, a
// stopped process) answers no cancel request either, so the limit cannot rely on the server: when a
// statement runs past it, a thread of the watchdog shuts the connection's socket down, the driver's
// call returns with an error, and from then on the connection counts as lost (its failures read as
// SQLSTATE 08S01), so that its owner drops it and connects again. Without a socket (a file
// database, or a socket that could not be told from the process's others) there is nothing to cut
// and statements are not limited.

#include "odbc/connection_socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dovrel::odbc {

class StatementWatchdog {
public:
    explicit StatementWatchdog(std::optional<ConnectionSocket> socket) : m_socket(socket) {}
    ~StatementWatchdog();
    StatementWatchdog(const StatementWatchdog&) = delete;
    StatementWatchdog& operator=(const StatementWatchdog&) = delete;

    // Zero: no limit.
    void set_limit(std::chrono::milliseconds limit) { m_limit = limit; }
    std::chrono::milliseconds limit() const { return m_limit; }

    // Watches one call into the driver for as long as the object lives.
    class Watch {
    public:
        explicit Watch(StatementWatchdog* dog) : m_dog(dog) {}
        ~Watch() {
            if (m_dog) m_dog->disarm();
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        StatementWatchdog* m_dog;
    };
    [[nodiscard]] Watch watch();

    // Whether a statement ran past the limit and the connection was cut.
    bool fired() const { return m_fired; }
    // The diagnostics line that the failures of a cut connection begin with.
    std::string diagnostics() const;

private:
    void disarm();
    void run();

    std::optional<ConnectionSocket> m_socket;
    std::chrono::milliseconds m_limit{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;  // started with the first watched call
};

} // namespace dovrel::odbc
