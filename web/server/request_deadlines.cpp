/*
 * Tracks each admitted connection and when its current request began, and shuts down the socket of
 * any connection that outlives the deadline or must give way to a newcomer. Two maps share one
 * mutex: m_addresses lists every admitted connection's client address, and m_connections lists
 * only those on the clock. answered drops an entry from the second map, closed from both. The
 * watch thread, started by the constructor, wakes every step to cut off overdue entries, and the
 * destructor sets m_stopping and joins it.
 */
#include "web/server/request_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace dovrel::web {

// m_thread is declared after every other member, so the watch starts only once the mutex, the maps
// and the deadline it reads exist.
RequestDeadlines::RequestDeadlines(std::chrono::milliseconds deadline, ConnectionShares shares)
    : m_deadline(deadline), m_shares(shares), m_thread([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool RequestDeadlines::admitted(const void* connection, int socket, const std::string& address) {
    std::lock_guard lock(m_mutex);
    // With max_per_address 8 and eight connections open from one address, a ninth finds
    // share_taken set and may only displace one of those eight.
    const bool share_taken = from_address(address) >= m_shares.max_per_address;
    if (share_taken || m_addresses.size() >= m_shares.max_connections) {
        const void* older = giving_way(address, share_taken);
        if (!older) return false;
        ::shutdown(m_connections.at(older).socket, SHUT_RDWR);
        m_connections.erase(older);
        m_addresses.erase(older);
    }
    m_addresses[connection] = address;
    m_connections[connection] = Entry{socket, std::chrono::steady_clock::now()};
    return true;
}

unsigned RequestDeadlines::from_address(const std::string& address) const {
    unsigned count = 0;
    for (const auto& [open, open_address] : m_addresses) count += open_address == address ? 1 : 0;
    return count;
}

const void* RequestDeadlines::giving_way(const std::string& address, bool share_taken) const {
    const void* oldest = nullptr;
    // Only connections on the clock that began at least yield_after ago qualify: with 2000 ms, one
    // started 1500 ms ago is never chosen, and one already answered is not in m_connections at
    // all.
    auto oldest_start = std::chrono::steady_clock::now() - m_shares.yield_after;
    for (const auto& [open, entry] : m_connections) {
        const auto where = m_addresses.find(open);
        if (where == m_addresses.end() || (share_taken && where->second != address)) continue;
        if (entry.start <= oldest_start) {
            oldest = open;
            oldest_start = entry.start;
        }
    }
    return oldest;
}

void RequestDeadlines::started(const void* connection, int socket) {
    std::lock_guard lock(m_mutex);
    m_connections[connection] = Entry{socket, std::chrono::steady_clock::now()};
}

void RequestDeadlines::answered(const void* connection) {
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
}

void RequestDeadlines::closed(const void* connection) {
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
    m_addresses.erase(connection);
}

void RequestDeadlines::watch() {
    // Checked a few times per deadline: a connection is cut off at most a quarter late.
    const auto step = std::max(m_deadline / 4, std::chrono::milliseconds(10));
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The wait releases the mutex, so the server's calls go on meanwhile, and a notify from
        // the destructor ends it early.
        m_wake.wait_for(lock, step);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (now - it->second.start >= m_deadline) {
                // Not closed here: the server's thread sees the end of the stream and closes it.
                ::shutdown(it->second.socket, SHUT_RDWR);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace dovrel::web
