#pragma once
// A database server's local socket that takes every connection and never answers, as a server hung
// in its start does: a client's login waits until its own time-out. It stands where PostgreSQL puts
// its socket (<folder>/.s.PGSQL.5432), so psqlodbc reaches it with Servername=<folder>.

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace dovrel::test {

class SilentLocalDatabase {
public:
    explicit SilentLocalDatabase(std::string folder) : m_folder(std::move(folder)) {
        const std::string path = m_folder + "/.s.PGSQL.5432";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener >= 0 && (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                                ::listen(m_listener, SOMAXCONN) != 0)) {
            ::close(m_listener);
            m_listener = -1;
        }
    }
    ~SilentLocalDatabase() {
        for (int fd : m_clients) ::close(fd);
        if (m_listener >= 0) ::close(m_listener);
    }
    SilentLocalDatabase(const SilentLocalDatabase&) = delete;
    SilentLocalDatabase& operator=(const SilentLocalDatabase&) = delete;

    bool listening() const { return m_listener >= 0; }
    // A rule file's connection string that reaches this socket through psqlodbc.
    std::string connection_string() const {
        return "Driver={PostgreSQL Unicode};Servername=" + m_folder + ";Database=sms;Uid=dovrel;Pwd=x";
    }
    // Whether a client connected within the time; it is accepted and kept, never answered.
    bool wait_for_client(std::chrono::milliseconds within) {
        if (m_listener < 0) return false;
        pollfd ready{m_listener, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(within.count())) != 1) return false;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        m_clients.push_back(client);
        return true;
    }

private:
    std::string m_folder;
    int m_listener = -1;
    std::vector<int> m_clients;
};

} // namespace dovrel::test
