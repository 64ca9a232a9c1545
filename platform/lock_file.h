#pragma once
// The one way every lock of the program takes its flock on a file. A flock guards the file, not its
// name: a lock taken on a file that was removed or replaced meanwhile would guard a file no one else
// opens. So after the flock the path must still name the locked file, else the lock starts over with
// the file the path names now.

#include "runtime/unique_fd.h"

#include <sys/types.h>

#include <cerrno>

#include <chrono>
#include <string>

namespace dovrel::platform {

struct LockFileOptions {
    int open_flags = 0;  // O_CLOEXEC is added
    mode_t mode = 0600;  // of a file that O_CREAT makes
    bool wait = false;   // wait for the holder (kLockWaitLimit at most) instead of failing at once
    // A file that is not ours alone (another owner, or open to group or others) could be held open by
    // others to keep us out: it is removed (the folder must be ours) and made anew. Removers take
    // turns on the folder's ".replace.lock", a file of ours alone, so no other user can delay them.
    bool own_file_only = false;
};

// A holder may be another user's process that never lets go: no lock waits longer than this for it,
// and a stop (platform/signal_hold.h) ends the wait sooner. The same holds for the turn that the
// replacement of an old lock file takes.
inline constexpr std::chrono::seconds kLockWaitLimit{5};

struct LockedFile {
    runtime::UniqueFd fd;  // valid when the lock is held
    // Else the failed step ("open", "state", "lock", "replace lock", "replace", "folder") and its
    // errno; EWOULDBLOCK at "lock": another process holds it; at "replace lock": another process
    // holds the turn that the replacement of an old file takes; EPERM there: the turn's file is not
    // ours alone; ECANCELED at either: a stop ended the wait; "folder": the folder of the file was
    // removed.
    const char* step = nullptr;
    int error = 0;

    bool held() const { return fd.valid(); }
    bool held_elsewhere() const { return error == EWOULDBLOCK && step && std::string(step) == "lock"; }
};

LockedFile lock_file(const std::string& path, const LockFileOptions& options);

// Why a lock on path was not taken, for messages: "cannot open \"<path>\": <reason>" and the like.
std::string lock_file_error(const std::string& path, const LockedFile& failure);

} // namespace dovrel::platform
