#pragma once
// Another thread of the process that connects sockets while a test connects to its database, as the
// service's mail, web and gateway threads do at any time: one socket every interval to a listener of
// its own, each kept open. Local-domain sockets are in no TCP table; TCP ones on loopback are, as an
// outgoing connect and as the client its listener accepted, as the web server's clients are.
// Afterwards every one of them must still send: a socket shut down under it (taken for the database
// connection's) gives EPIPE.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
        for (int fd : m_sockets) ::close(fd);
        ::close(m_listener);
    }
    SocketChurn(const SocketChurn&) = delete;
    SocketChurn& operator=(const SocketChurn&) = delete;

    // Stops connecting; the sockets stay open.
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // After stop(): how many it connected, and how many of them no longer send.
    int connected() const { return static_cast<int>(m_sockets.size()); }
    int broken() const {
        int broken = 0;
        for (int fd : m_sockets) {
            if (::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) ++broken;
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
    bool listen_locally() {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // An abstract name: nothing on disk, gone with the listener.
        static std::atomic<int> counter{0};
        const std::string name = "dovrel-churn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        std::memcpy(&m_address, &address, sizeof address);
        m_address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        // Never accepted: an accepted end would be one more socket of this process.
        return ::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), m_address_length) == 0 &&
               ::listen(m_listener, SOMAXCONN) == 0;
    }
    bool listen_on_loopback() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    void run() {
        while (!m_stop) {
            const int fd = ::socket(m_kind == Kind::tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&m_address), m_address_length) != 0) {
                if (fd >= 0) ::close(fd);
                m_failed = true;
                return;
            }
            m_sockets.push_back(fd);
            if (m_kind == Kind::tcp) {
                // The listener's accepted client, kept as a server thread keeps it.
                const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) {
                    m_failed = true;
                    return;
                }
                m_sockets.push_back(accepted);
            }
            ++m_count;
            std::this_thread::sleep_for(m_interval);
        }
    }

    std::chrono::microseconds m_interval;
    Kind m_kind;
    int m_listener = -1;
    sockaddr_storage m_address{};
    socklen_t m_address_length = 0;
    std::vector<int> m_sockets;  // the thread's until stop()
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

} // namespace dovrel::test
