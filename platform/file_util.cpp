/*
 * File helpers over POSIX calls. They cover atomic and create-only writes handed to
 * durable::write_file, a bounded whole-file read, recursive folder creation, a group-shared
 * folder, an owner-only folder and a flock-based FileLock built on lock_file. Failures come back
 * as texts naming the path and the errno text.
 */
#include "platform/file_util.h"

#include "platform/lock_file.h"
#include "runtime/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dovrel::platform {


namespace {

// For example, "a" gives ".", "/a" gives "/", "a/b/c" gives "a/b", and "a/" gives "a".
std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

std::string errno_text(int error) { return std::strerror(error); }

Status write_file_atomically(const std::string& path, std::string_view data, mode_t mode) {
    return durable::write_file(path, data, mode, durable::Placement::replace);
}

Status create_file_exclusively(const std::string& path, std::string_view data, mode_t mode) {
    return durable::write_file(path, data, mode, durable::Placement::create_new);
}

Result<std::string> read_file_limited(const std::string& path, size_t max_size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error("cannot open \"" + path + "\": " + errno_text(errno));
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return make_error("cannot read \"" + path + "\": " + errno_text(error));
        }
        if (n == 0) break;
        // The size is checked before appending, so a file of exactly max_size bytes is read and
        // one byte more fails.
        if (data.size() + static_cast<size_t>(n) > max_size) {
            ::close(fd);
            return make_error("\"" + path + "\" is larger than " + std::to_string(max_size) + " bytes");
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

Status make_directories(const std::string& path, mode_t mode) {
    if (path.empty()) return make_error("empty folder name");
    struct stat st {};
    // An existing path must be a folder, and its mode is left as it is.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok_status();
        return make_error("\"" + path + "\" is not a folder");
    }
    const std::string parent = parent_of(path);
    // The recursion stops at "/" or ".", because parent_of returns each of them unchanged.
    if (parent != path) {
        Status up = make_directories(parent, mode);
        if (!up.ok()) return up;
    }
    // EEXIST covers a folder made by another process between the stat and the mkdir. The mode
    // given is narrowed by the umask.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return make_error("cannot create folder \"" + path + "\": " + errno_text(errno));
    }
    return ok_status();
}

Status make_group_writable_directory(const std::string& path) {
    Status made = make_directories(path, 0770);
    if (!made.ok()) return made;
    // Without a final "/": O_NOFOLLOW would follow a link named "link/".
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // O_NOFOLLOW refuses a symbolic link at the path, so the fchmod below never reaches the target
    // of a link.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return make_error("cannot open folder \"" + name + "\": " + errno_text(errno));
    struct stat st {};
    Status result = ok_status();
    if (::fstat(fd, &st) != 0) {
        result = make_error("cannot inspect \"" + name + "\": " + errno_text(errno));
    } else if (const mode_t wanted = (st.st_mode & 07777) | 0070 | S_ISVTX;
               st.st_uid == ::geteuid() && (st.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0) {
        result = make_error("cannot open folder \"" + name + "\" to its group: " + errno_text(errno));
    }
    ::close(fd);
    return result;
}

Status make_private_directory(const std::string& path) {
    // Missing parents are made 0755; only the last folder is 0700.
    Status parent = make_directories(parent_of(path), 0755);
    if (!parent.ok()) return parent;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return make_error("cannot create folder \"" + path + "\": " + errno_text(errno));
    }
    struct stat st {};
    // lstat reports a symbolic link as not a folder. An existing folder passes only if this user
    // owns it and it has no group or other bits.
    if (::lstat(path.c_str(), &st) != 0) return make_error("cannot inspect \"" + path + "\": " + errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return make_error("\"" + path + "\" is not a folder");
    if (st.st_uid != ::geteuid()) return make_error("\"" + path + "\" belongs to another user");
    if ((st.st_mode & 077) != 0) return make_error("\"" + path + "\" is open to other users");
    return ok_status();
}

void FileLock::release() { m_fd.reset(); }  // closing drops the flock

Result<FileLock> FileLock::acquire(const std::string& path, bool wait) {
    LockFileOptions options;
    // The file is created 0600 when missing, and a symbolic link at the path is refused.
    options.open_flags = O_RDWR | O_CREAT | O_NOFOLLOW;
    options.mode = 0600;
    options.wait = wait;
    options.own_file_only = true;
    LockedFile lock = lock_file(path, options);
    if (lock.held()) return FileLock(std::move(lock.fd));
    // A wait that ran out says who holds the file.
    if (lock.held_elsewhere()) return make_error(wait ? lock_file_error(path, lock) : "locked", ErrorCode::locked);
    // Failures other than contention get the full text from lock_file_error.
    return make_error(lock_file_error(path, lock));
}

} // namespace dovrel::platform
