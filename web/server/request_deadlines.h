#pragma once
// Cuts off connections whose request takes too long as a whole. libmicrohttpd's own timeout is an idle
// timeout, which a client sending one byte at a time never reaches; this watch keeps each connection's
// start and, once the deadline has passed without the request being answered, shuts the socket down so
// that the server's thread closes it.
//
// started/answered/closed are called from the server's thread; the watch runs in a thread of its own.
// The server calls closed before it closes the socket, and the watch only touches sockets it still
// lists under its mutex, so it never shuts down a descriptor that has been reused.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace dovrel::web {

class RequestDeadlines {
public:
    explicit RequestDeadlines(std::chrono::milliseconds deadline);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    void started(const void* connection, int socket);
    // The request is complete: the connection is no longer on the clock.
    void answered(const void* connection);
    void closed(const void* connection);

private:
    void watch();

    struct Entry {
        int socket;
        std::chrono::steady_clock::time_point start;
    };

    std::chrono::milliseconds m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<const void*, Entry> m_connections;
    std::thread m_thread;
};

} // namespace dovrel::web
