#pragma once
// A database server's local socket that takes every connection and never answers, as a server hung
// in its start does: a client's login waits until its own time-out. It stands where PostgreSQL puts
// its socket (<folder>/.s.PGSQL.5432), so psqlodbc reaches it with Servername=<folder>.

#include "testsupport/local_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace dovrel::test {

class SilentLocalDatabase {
public:
    explicit SilentLocalDatabase(std::string folder)
        : m_folder(std::move(folder)), m_listener(listen_at(m_folder + "/.s.PGSQL.5432")) {}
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
        if (!readable_within(m_listener, within)) return false;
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
