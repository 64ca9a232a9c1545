#include "platform/device_lock.h"

#include "platform/file_util.h"
#include "platform/lock_holder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dovrel::platform {

namespace {

Error held_by_another(const std::string& device) {
    const std::string holder = lock_holder_text(device);
    return make_error(device + " is held by another process" + (holder.empty() ? std::string() : " (" + holder + ")"),
                      ErrorCode::locked);
}

} // namespace

Result<DeviceLock> DeviceLock::acquire(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Opened exclusively (TIOCEXCL) by a process of another user's.
        if (errno == EBUSY) return held_by_another(device);
        return DeviceLock();
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return held_by_another(device);
        return make_error("cannot lock " + device + ": " + errno_text(error));
    }
    return DeviceLock(fd);
}

} // namespace dovrel::platform
