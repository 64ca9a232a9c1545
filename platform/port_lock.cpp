/*
 * Takes the lock that makes one process the server of a port. acquire makes the lock's folder,
 * then calls lock_file on port_lock_path without waiting, so that a file not ours alone is
 * replaced. A failure becomes a message: one that names the holding process when another process
 * has the lock, and otherwise the step and errno reported by lock_file_error.
 */
#include "platform/port_lock.h"

#include "platform/desktop_data_folder.h"
#include "platform/file_util.h"
#include "platform/lock_file.h"
#include "platform/lock_holder.h"
#include "platform/port_paths.h"

#include <fcntl.h>

namespace dovrel::platform {

namespace {

std::string lock_folder(RunAs run_as, int number) {
    const std::string path = port_lock_path(run_as, number);
    // The folder is the lock path up to its last slash, so it always matches the path that is
    // locked.
    return path.substr(0, path.rfind('/'));
}

} // namespace

std::string port_lock_path(RunAs run_as, int number) { return port_paths(run_as, number).spool_base + ".lock"; }

Result<PortLock> PortLock::acquire(RunAs run_as, int number) {
    const std::string path = port_lock_path(run_as, number);
    const Status made = run_as == RunAs::machine ? make_directories(lock_folder(run_as, number), 0755)
                                                 : make_desktop_data_folder();
    if (!made) return make_error(made.error());
    // Ours alone (0600): a file that others may open could be held open by them to keep the port down.
    LockFileOptions options;
    options.open_flags = O_RDWR | O_CREAT | O_NOFOLLOW;
    options.mode = 0600;
    options.own_file_only = true;
    LockedFile lock = lock_file(path, options);
    if (lock.held()) return PortLock(std::move(lock.fd));
    // Only an EWOULDBLOCK at the "lock" step counts as held elsewhere; the holder's text may be
    // empty if the holder has ended in the meantime.
    if (lock.held_elsewhere()) {
        const std::string holder = lock_holder_text(path);
        return make_error(port_name(number) + " is already served by another Dovrel process (" +
                              (holder.empty() ? std::string() : holder + "; ") + "it holds \"" + path + "\")",
                          ErrorCode::locked);
    }
    // Any other failure, including a replacement turn kept by another process, is reported through
    // its step and errno.
    return make_error("cannot lock " + port_name(number) + ": " + lock_file_error(path, lock));
}

} // namespace dovrel::platform
