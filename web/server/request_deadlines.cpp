#include "web/server/request_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace dovrel::web {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds deadline)
    : m_deadline(deadline), m_thread([this] { watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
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
}

void RequestDeadlines::watch() {
    // Checked a few times per deadline: a connection is cut off at most a quarter late.
    const auto step = std::max(m_deadline / 4, std::chrono::milliseconds(10));
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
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
