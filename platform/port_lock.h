#pragma once
// One process serves a port. The machine-wide service locks "<machine root>/spool/sessionCOM<n>.lock",
// a file of its own (0600) in a folder only it writes, so no other user can open it to keep the
// service down. A desktop process locks "$XDG_DATA_HOME/Brannick/da4com<n>.lock" in the user's own
// folder. What a desktop process and a machine-wide service of one port share is the modem: the
// device lock (platform/device_lock.h) keeps them apart.

#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <string>

namespace dovrel::platform {

enum class RunAs;

class PortLock {
public:
    PortLock() = default;

    // Takes the port's lock without waiting, creating its folder where missing (0755 for the
    // machine's spool folder, 0700 for the user's). A lock that another process holds fails with
    // ErrorCode::locked and a text that names the port, the lock file and the holding process. A lock
    // file that is not ours alone (another owner, or open to group or others) is replaced first,
    // taking turns on the folder's ".replace.lock" (ours alone): a turn that another process of ours
    // keeps fails after kLockWaitLimit with a text that names it and its holder.
    static Result<PortLock> acquire(RunAs run_as, int number);

    bool held() const { return m_fd.valid(); }

private:
    explicit PortLock(runtime::UniqueFd fd) : m_fd(std::move(fd)) {}
    runtime::UniqueFd m_fd;
};

// The lock file of a port.
std::string port_lock_path(RunAs run_as, int number);

} // namespace dovrel::platform
