#pragma once
// Another thread of the process that connects sockets while a test connects to its database, as the
// service's mail, web and gateway threads do at any time: one socket every interval to a listener of
// its own, the latest of them kept open. Local-domain sockets are in no TCP table; TCP ones on
// loopback are, as an outgoing connect and as the client its listener accepted, as the web server's
// clients are. Afterwards every open one must still send: a socket shut down under it (taken for the
// database connection's) gives EPIPE.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

namespace dovrel::test {

class SocketChurn {
public:
    enum class Kind { local, tcp };

    explicit SocketChurn(std::chrono::microseconds interval, Kind kind = Kind::local) : m_interval(interval), m_kind(kind) {
        if (kind == Kind::tcp ? !listen_on_loopback() : !listen_locally()) {
            m_failed = true;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~SocketChurn() {
        stop();
        while (!m_links.empty()) drop_oldest();
        ::close(m_listener);
    }
    SocketChurn(const SocketChurn&) = delete;
    SocketChurn& operator=(const SocketChurn&) = delete;

    // Stops connecting; the sockets stay open.
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // After stop(): how many of its links are still open (the latest ones), and how many of their
    // sockets no longer send.
    int connected() const { return static_cast<int>(m_links.size()); }
    int broken() const {
        int broken = 0;
        for (const Link& link : m_links) {
            for (int fd : {link.client, link.accepted}) {
                if (fd >= 0 && ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) ++broken;
            }
        }
        return broken;
    }
    bool failed() const { return m_failed; }
    // While it runs: how many it has connected.
    int connected_so_far() const { return m_count; }
    // Whether it connected its first within the time.
    bool wait_for_first(std::chrono::milliseconds within) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (m_count == 0 && !m_failed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return m_count > 0;
    }

private:
    // One connect: its outgoing socket and, over TCP, the client its listener accepted.
    struct Link {
        int client = -1;
        int accepted = -1;
    };
    // The links kept open at once: while a connect is slow (a loaded machine, a sanitizer) the thread
    // goes on making new ones, and keeping all of them would run out of descriptors, of ports or of
    // the local listener's queue. The oldest is closed, as a server thread closes its old clients.
    static constexpr std::size_t kOpenLinks = 250;

    bool listen_locally() {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // An abstract name: nothing on disk, gone with the listener.
        static std::atomic<int> counter{0};
        const std::string name = "dovrel-churn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        std::memcpy(&m_address, &address, sizeof address);
        m_address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        // Left in the queue, not accepted, until its link is dropped: an accepted end would be one
        // more socket of this process.
        return ::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), m_address_length) == 0 &&
               ::listen(m_listener, SOMAXCONN) == 0;
    }
    bool listen_on_loopback() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, SOMAXCONN) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        std::memcpy(&m_address, &address, sizeof address);
        m_address_length = sizeof address;
        return true;
    }
    // Accepts the next client in the listener's queue, waiting for it while the churn runs.
    int accept_next() const {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 || errno != EAGAIN || m_stop) return fd;
            pollfd ready{m_listener, POLLIN, 0};
            ::poll(&ready, 1, 100);
        }
    }
    void drop_oldest() {
        const Link oldest = m_links.front();
        m_links.pop_front();
        ::close(oldest.client);
        if (oldest.accepted >= 0) {
            ::close(oldest.accepted);
        } else if (m_kind == Kind::local) {
            // Its end in the local listener's queue, which would fill up otherwise.
            const int queued = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (queued >= 0) ::close(queued);
        }
    }
    void run() {
        while (!m_stop) {
            if (m_links.size() >= kOpenLinks) drop_oldest();
            Link link;
            // Never blocks: a connect that would wait fails the churn instead of hanging its stop().
            const int family = m_kind == Kind::tcp ? AF_INET : AF_UNIX;
            link.client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (link.client < 0 ||
                (::connect(link.client, reinterpret_cast<sockaddr*>(&m_address), m_address_length) != 0 &&
                 !(m_kind == Kind::tcp && errno == EINPROGRESS))) {
                if (link.client >= 0) ::close(link.client);
                m_failed = true;
                return;
            }
            if (m_kind == Kind::tcp) {
                // The listener's accepted client, kept as a server thread keeps it.
                link.accepted = accept_next();
                if (link.accepted < 0) {
                    ::close(link.client);
                    if (!m_stop) m_failed = true;
                    return;
                }
            }
            m_links.push_back(link);
            ++m_count;
            std::this_thread::sleep_for(m_interval);
        }
    }

    std::chrono::microseconds m_interval;
    Kind m_kind;
    int m_listener = -1;
    sockaddr_storage m_address{};
    socklen_t m_address_length = 0;
    std::deque<Link> m_links;  // the thread's until stop()
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

} // namespace dovrel::test
