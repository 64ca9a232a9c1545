#pragma once
// An IPC server's socket (ipc_server.h) behind which nothing serves, as a process that is held
// (kill -STOP), hung, crashed or stopped: it takes a connection and then never reads it, or closes it
// unread, or reads the request whole and never answers, or drops it unanswered. A plain listening
// socket in the IPC socket folder, so the clients find it by its server name.

#include "platform/ipc_wire.h"
#include "testsupport/local_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace dovrel::test {

class SilentIpcServer {
public:
    explicit SilentIpcServer(std::string_view name) {
        const auto dir = platform::ipc_socket_dir();
        const auto socket_name = platform::ipc_socket_name(name);
        if (!dir.ok() || !socket_name.ok()) return;
        m_path = *dir + "/" + *socket_name;
        m_listener = listen_at(m_path);
    }
    ~SilentIpcServer() { close(); }
    SilentIpcServer(const SilentIpcServer&) = delete;
    SilentIpcServer& operator=(const SilentIpcServer&) = delete;

    bool listening() const { return m_listener >= 0; }

    // Takes the next connection within the time and keeps it, reading nothing.
    bool accept_client(std::chrono::milliseconds within) {
        if (!readable_within(m_listener, within)) return false;
        drop_client();
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }

    // Whether bytes of the client's have come on the kept connection within the time; reads nothing.
    bool client_wrote_within(std::chrono::milliseconds within) const { return readable_within(m_client, within); }

    // Reads the kept connection's request whole within the time, and answers nothing.
    std::optional<platform::Frame> read_request(std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::string buffer;
        char chunk[4096];
        for (;;) {
            auto frame = platform::take_frame(buffer);
            if (!frame.ok()) return std::nullopt;
            if (*frame) return std::move(**frame);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readable_within(m_client, left)) return std::nullopt;
            const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Closes the kept connection without an answer.
    void drop_client() {
        if (m_client >= 0) ::close(m_client);
        m_client = -1;
    }

    // Closes all and removes the socket: a client still waiting on it wakes up.
    void close() {
        drop_client();
        if (m_listener >= 0) ::close(m_listener);
        m_listener = -1;
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }

private:
    std::string m_path;
    int m_listener = -1;
    int m_client = -1;
};

} // namespace dovrel::test
