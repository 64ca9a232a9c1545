#include "platform/port_lock.h"

#include "platform/file_util.h"
#include "platform/port_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace dovrel::platform {

std::string port_lock_path(int number) { return port_paths(RunAs::machine, number).spool_base + ".lock"; }

PortLock::~PortLock() {
    if (m_fd >= 0) ::close(m_fd);
}

PortLock::PortLock(PortLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Result<PortLock> PortLock::acquire(RunAs run_as, int number) {
    const std::string path = port_lock_path(number);
    if (run_as == RunAs::machine) {
        if (Status made = make_directories(machine_spool_root(), 0755); !made) return make_error(made.error());
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && run_as == RunAs::desktop && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A machine root of root's: a shared lock file is enough to lock (flock needs no write access).
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        if (run_as == RunAs::desktop && errno == ENOENT) return PortLock();
        return make_error("cannot open the lock of " + port_name(number) + " \"" + path + "\": " + errno_text(errno));
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return make_error(port_name(number) + " is already served by another Dovrel process (it holds \"" + path +
                                  "\")",
                              ErrorCode::locked);
        }
        return make_error("cannot lock \"" + path + "\": " + errno_text(error));
    }
    return PortLock(fd);
}

} // namespace dovrel::platform
