/*
 * Turns the outcome of lock_file on a device into a DeviceLock. A held flock keeps the descriptor.
 * A flock held elsewhere, or an open refused with EBUSY, fails as locked. Any other failure to
 * open gives an empty lock.
 */
#include "platform/device_lock.h"

#include "platform/file_util.h"
#include "platform/lock_file.h"
#include "platform/lock_holder.h"

#include <cerrno>
#include <fcntl.h>

namespace dovrel::platform {

namespace {

Error held_by_another(const std::string& device) {
    // The holder is added in parentheses only when lock_holder_text finds one.
    const std::string holder = lock_holder_text(device);
    return make_error(device + " is held by another process" + (holder.empty() ? std::string() : " (" + holder + ")"),
                      ErrorCode::locked);
}

} // namespace

Result<DeviceLock> DeviceLock::acquire(const std::string& device) {
    LockFileOptions options;
    options.open_flags = O_RDONLY | O_NOCTTY | O_NONBLOCK;
    LockedFile lock = lock_file(device, options);
    if (lock.held()) return DeviceLock(std::move(lock.fd));
    if (lock.held_elsewhere()) return held_by_another(device);
    // Failures of the open itself are not reported here, except EBUSY.
    if (std::string(lock.step) == "open") {
        // Opened exclusively (TIOCEXCL) by a process of another user's.
        if (lock.error == EBUSY) return held_by_another(device);
        return DeviceLock();
    }
    // A failure of the lock step itself, other than contention, is an error naming the device.
    return make_error("cannot lock " + device + ": " + errno_text(lock.error));
}

} // namespace dovrel::platform
