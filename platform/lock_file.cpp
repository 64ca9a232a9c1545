#include "platform/lock_file.h"

#include "platform/file_util.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

LockedFile failed(const char* step, int error) {
    LockedFile result;
    result.step = step;
    result.error = error;
    return result;
}

// Removes the file the path names when it is still `seen` (which the caller keeps open). Removers hold a lock on the folder while
// they look and remove, so two starts that both found the same old file cannot remove each other's
// new one: the later one sees that the path names another file by then and leaves it.
int remove_if_still(const std::string& path, const struct stat& seen) {
    const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    int error = flock_retrying(folder, LOCK_EX) == 0 ? 0 : errno;
    struct stat now {};
    if (error == 0 && ::lstat(path.c_str(), &now) == 0 && same_file(now, seen) && ::unlink(path.c_str()) != 0 &&
        errno != ENOENT) {
        error = errno;
    }
    ::close(folder);  // drops the folder's lock
    return error;
}

} // namespace

std::string lock_file_error(const std::string& path, const LockedFile& failure) {
    const std::string step = failure.step ? failure.step : "";
    const std::string reason = errno_text(failure.error);
    if (step == "folder") return "\"" + folder_of(path) + "\" was removed";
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
            const int error = remove_if_still(path, held);
            fd.reset();
            if (error != 0) return failed("replace", error);
            continue;
        }
        if (flock_retrying(fd.get(), options.wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) return failed("lock", errno);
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
