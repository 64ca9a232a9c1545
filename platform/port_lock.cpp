#include "platform/port_lock.h"

#include "platform/file_util.h"
#include "platform/lock_holder.h"
#include "platform/port_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::platform {

namespace {

constexpr mode_t kLockFileMode = 0600;

std::string lock_folder(RunAs run_as, int number) {
    const std::string path = port_lock_path(run_as, number);
    return path.substr(0, path.rfind('/'));
}

// Opens the lock file, ours alone. A file left by someone else, or one that others may open, could
// be held open by them: it is removed (the folder is ours) and made anew.
Result<int> open_own_lock_file(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
        if (fd < 0) return make_error("cannot open \"" + path + "\": " + errno_text(errno));
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return make_error("cannot read the state of \"" + path + "\": " + errno_text(error));
        }
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) return fd;
        ::close(fd);
        if (::unlink(path.c_str()) != 0) return make_error("cannot replace \"" + path + "\": " + errno_text(errno));
    }
    return make_error("\"" + path + "\" was replaced while it was opened");
}

} // namespace

std::string port_lock_path(RunAs run_as, int number) { return port_paths(run_as, number).spool_base + ".lock"; }

Result<PortLock> PortLock::acquire(RunAs run_as, int number) {
    const std::string path = port_lock_path(run_as, number);
    const mode_t folder_mode = run_as == RunAs::machine ? 0755 : 0700;
    if (Status made = make_directories(lock_folder(run_as, number), folder_mode); !made) return make_error(made.error());
    auto fd = open_own_lock_file(path);
    if (!fd) return make_error("cannot lock " + port_name(number) + ": " + fd.error());
    int rc;
    do {
        rc = ::flock(*fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        std::string holder = error == EWOULDBLOCK ? lock_holder_text(path) : std::string();
        ::close(*fd);
        if (error == EWOULDBLOCK) {
            return make_error(port_name(number) + " is already served by another Dovrel process (" +
                                  (holder.empty() ? std::string() : holder + "; ") + "it holds \"" + path + "\")",
                              ErrorCode::locked);
        }
        return make_error("cannot lock \"" + path + "\": " + errno_text(error));
    }
    return PortLock(*fd);
}

} // namespace dovrel::platform
