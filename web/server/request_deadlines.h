#pragma once
// Cuts off connections whose request takes too long as a whole. libmicrohttpd's own timeout is an idle
// timeout, which a client sending one byte at a time never reaches; this watch keeps each connection's
// start and, once the deadline has passed without the request being answered, shuts the socket down so
// that the server's thread closes it.
//
// It also keeps the places fair: a new connection whose client address has taken its share, or that
// finds every place taken, makes the oldest connection of that address (or of all) give way once that
// one has run for a while; with none that old, the newcomer is turned away. Clients that trickle bytes
// from many addresses thus keep a newcomer waiting seconds, not for as long as they go on.
//
// admitted/started/answered/closed are called from the server's thread; the watch runs in a thread of its own.
// The server calls closed before it closes the socket, and the watch only touches sockets it still
// lists under its mutex, so it never shuts down a descriptor that has been reused.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace dovrel::web {

struct ConnectionShares {
    unsigned max_connections = 64;
    unsigned max_per_address = 8;
    std::chrono::milliseconds yield_after{2000};  // a connection this old gives way to a newcomer
};

class RequestDeadlines {
public:
    explicit RequestDeadlines(std::chrono::milliseconds deadline, ConnectionShares shares = {});
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // A new connection from address: false when it is to be turned away. It may first have made an
    // older connection give way (shut down).
    bool admitted(const void* connection, int socket, const std::string& address);
    void started(const void* connection, int socket);
    // The request is complete: the connection is no longer on the clock.
    void answered(const void* connection);
    void closed(const void* connection);

private:
    void watch();
    // Called under the mutex: the open connections from address; the connection that gives way to a
    // newcomer from address (the address's oldest when its share is taken), or nullptr.
    unsigned from_address(const std::string& address) const;
    const void* giving_way(const std::string& address, bool share_taken) const;

    struct Entry {
        int socket;
        std::chrono::steady_clock::time_point start;
    };

    std::chrono::milliseconds m_deadline;
    ConnectionShares m_shares;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<const void*, Entry> m_connections;     // those on the clock
    std::map<const void*, std::string> m_addresses;  // every open connection's client address
    std::thread m_thread;
};

} // namespace dovrel::web
