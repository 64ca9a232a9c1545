#include "platform/lock_file.h"

#include "platform/file_util.h"
#include "platform/lock_holder.h"
#include "platform/signal_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace dovrel::platform {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int flock_retrying(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// 0 or the errno of a flock without waiting.
int try_flock(int fd) { return flock_retrying(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

// The flock, tried again and again for kLockWaitLimit at most (never a blocking flock: its holder may
// be a process of another user's that never lets go). EWOULDBLOCK when the time ran out; ECANCELED
// when a stop came; a stop held since the start ends the process here, as it would without the hold.
int flock_waiting(int fd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kLockWaitLimit;
    std::chrono::milliseconds pause(1);
    for (;;) {
        const int error = try_flock(fd);
        if (error != EWOULDBLOCK) return error;
        end_if_stop_held();
        if (stop_requested()) return ECANCELED;
        const auto now = Clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

LockedFile failed(const char* step, int error) {
    LockedFile result;
    result.step = step;
    result.error = error;
    return result;
}

// The lock that removers of an old lock file take turns on: a file of the folder's own, which only
// the folder's owner may open. The folder itself will not do: anyone who may read it may lock it.
constexpr const char* kReplaceLockName = ".replace.lock";

std::string replace_lock_of(const std::string& path) { return folder_of(path) + "/" + kReplaceLockName; }

// Removes the file the path names when it is still `seen` (which the caller keeps open). Removers
// take turns while they look and remove, so two starts that both found the same old file cannot
// remove each other's new one: the later one sees that the path names another file by then and
// leaves it.
LockedFile remove_if_still(const std::string& path, const struct stat& seen) {
    runtime::UniqueFd turn(::open(replace_lock_of(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!turn.valid()) return failed("replace lock", errno);
    struct stat own {};
    if (::fstat(turn.get(), &own) != 0) return failed("replace lock", errno);
    // Only one who may write the folder could have made it otherwise; its holders are not waited for.
    if (!S_ISREG(own.st_mode) || own.st_uid != ::geteuid() || (own.st_mode & 077) != 0) {
        return failed("replace lock", EPERM);
    }
    if (const int error = flock_waiting(turn.get()); error != 0) return failed("replace lock", error);
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && same_file(now, seen) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return failed("replace", errno);
    }
    return LockedFile();  // closing the turn's file lets the next remover look
}

} // namespace

std::string lock_file_error(const std::string& path, const LockedFile& failure) {
    const std::string step = failure.step ? failure.step : "";
    const std::string reason = errno_text(failure.error);
    const std::string folder = folder_of(path);
    if (step == "folder") return "\"" + folder + "\" was removed";
    const std::string turn = replace_lock_of(path);
    if (failure.error == ECANCELED && step == "replace lock") {
        return "stopped while waiting to replace the old lock file \"" + path + "\" (another process holds \"" + turn +
               "\")";
    }
    if (failure.error == ECANCELED) return "stopped while waiting for the lock of \"" + path + "\"";
    if (failure.error == EWOULDBLOCK && (step == "replace lock" || step == "lock")) {
        const std::string holder = lock_holder_text(step == "lock" ? path : turn);
        const std::string by = " (" + (holder.empty() ? std::string() : holder + "; ") + "waited " +
                               std::to_string(kLockWaitLimit.count()) + " s)";
        if (step == "lock") return "\"" + path + "\" is held by another process" + by;
        return "cannot replace the old lock file \"" + path + "\": another process holds \"" + turn + "\"" + by;
    }
    if (step == "replace lock" && failure.error == EPERM) {
        return "cannot replace the old lock file \"" + path + "\": \"" + turn + "\" is not ours alone";
    }
    if (step == "replace lock") return "cannot replace the old lock file \"" + path + "\": \"" + turn + "\": " + reason;
    if (step == "open") return "cannot open \"" + path + "\": " + reason;
    if (step == "state") return "cannot read the state of \"" + path + "\": " + reason;
    if (step == "replace") return "cannot replace \"" + path + "\": " + reason;
    return "cannot lock \"" + path + "\": " + reason;
}

LockedFile lock_file(const std::string& path, const LockFileOptions& options) {
    for (;;) {
        runtime::UniqueFd fd(::open(path.c_str(), options.open_flags | O_CLOEXEC, options.mode));
        if (!fd.valid()) return failed("open", errno);
        struct stat held {};
        if (::fstat(fd.get(), &held) != 0) return failed("state", errno);
        if (options.own_file_only &&
            !(S_ISREG(held.st_mode) && held.st_uid == ::geteuid() && (held.st_mode & 077) == 0)) {
            // Kept open meanwhile, so that its inode number cannot pass to a new file of that path.
            LockedFile removal = remove_if_still(path, held);
            fd.reset();
            if (removal.step) return removal;
            continue;
        }
        if (const int error = options.wait ? flock_waiting(fd.get()) : try_flock(fd.get()); error != 0) {
            return failed("lock", error);
        }
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && same_file(now, held)) {
            LockedFile result;
            result.fd = std::move(fd);
            return result;
        }
        // Removed or replaced while we locked it: lock the file that is there now.
        if (::access(folder_of(path).c_str(), F_OK) != 0) return failed("folder", ENOENT);
    }
}

} // namespace dovrel::platform
