#pragma once
// One process serves a port. The machine-wide service and a desktop process of the same port number
// lock the same file, "<machine root>/spool/sessionCOM<n>.lock", for as long as they run, so that a
// second process never shares the first's journals, log and modem.

#include "runtime/result.h"

#include <string>

namespace dovrel::platform {

enum class RunAs;

class PortLock {
public:
    PortLock() = default;
    ~PortLock();
    PortLock(PortLock&& other) noexcept;
    PortLock& operator=(PortLock&& other) noexcept;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the port's lock without waiting. A lock that another process holds fails with
    // ErrorCode::locked and a text that names the port and the lock file. The machine-wide service
    // creates the file; a desktop process creates it where it may and otherwise locks it read-only,
    // and runs without it only where no machine root of its own exists (no machine-wide service can
    // run there for the user).
    static Result<PortLock> acquire(RunAs run_as, int number);

    bool held() const { return m_fd >= 0; }

private:
    explicit PortLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// The lock file of a port.
std::string port_lock_path(int number);

} // namespace dovrel::platform
