#pragma once
// Small POSIX file helpers shared by the platform stand-ins: atomic replacement, bounded reads,
// private folders and advisory locks.

#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace dovrel::platform {

// Replaces path durably (runtime/durable_file.h): a reader sees the old or the new content, never a mixture.
Status write_file_atomically(const std::string& path, std::string_view data, mode_t mode);

// Like write_file_atomically, but fails with ErrorCode::exists when path is already there.
// Two processes creating the same file at once get one winner; the loser reads the winner's content.
Status create_file_exclusively(const std::string& path, std::string_view data, mode_t mode);

// The whole file, or an error when it is missing, unreadable or larger than max_size bytes.
Result<std::string> read_file_limited(const std::string& path, size_t max_size);

// Creates the folder and its parents (each new one with mode); an existing folder is kept as it is.
Status make_directories(const std::string& path, mode_t mode);

// A folder that the members of its group drop files into: created like make_directories, then given
// the group's rights that the umask took away and the sticky bit, so that a member removes or
// replaces only their own files. An existing folder of ours gets what it lacks of these; one of
// another owner, or a link, is left as it is.
Status make_group_writable_directory(const std::string& path);

// A folder that only we may use: created with 0700 when missing; refused when it is no folder,
// belongs to someone else or can be entered by group or others.
Status make_private_directory(const std::string& path);

// The text of errno for messages.
std::string errno_text(int error);

// An exclusive advisory lock (flock) on a lock file that only our own user needs, held until
// destruction. The file is ours alone (0600): one that others can open (left 0644 by an earlier
// version, or of another owner) could be held by them to keep us waiting, so it is replaced first,
// as a port's lock file is (lock_file.h).
class FileLock {
public:
    FileLock() = default;

    // Opens (creating) and locks path. With wait false, a lock held elsewhere fails at once with
    // ErrorCode::locked; with wait true it is waited for kLockWaitLimit at most.
    // A file replaced or removed while we waited is locked anew; a folder removed meanwhile fails.
    static Result<FileLock> acquire(const std::string& path, bool wait = true);

    bool held() const { return m_fd.valid(); }
    void release();

private:
    explicit FileLock(runtime::UniqueFd fd) : m_fd(std::move(fd)) {}
    runtime::UniqueFd m_fd;
};

} // namespace dovrel::platform
