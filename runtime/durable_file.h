#pragma once
// The one way this program writes a file that must be whole and must outlast a crash: the data goes
// into a temporary file in the target's folder, under a dot name, which the spool scans skip:
// ".<name>.<pid>.<n>.tmp", which tells the journals' recovery that this process is writing it (a long
// name stands in it shortened, temporary_names.h, so it fits wherever the target's name fits). It is
// synced, renamed or linked to its name, and the folder is synced. Every error is reported; an
// unfinished temporary file is removed. Errors name the caller's path.
//
// What is checked on the way: the target's folder is opened once (O_DIRECTORY) and every later step
// (the look at the file there, the temporary file, the rename, the sync, an in-place write) works
// inside that opened folder, so the folder cannot be swapped between the steps; the temporary file
// and an existing file opened for an in-place write are never reached through a symbolic link
// (O_NOFOLLOW). A symbolic link at the name itself is followed only when it belongs to us or to root
// (replacement_target). The folders on the way to the name are resolved as the system resolves any
// path: a link among them is followed whoever owns it, so callers write only below folders they
// trust (their own, root's, or a folder with the sticky bit such as /tmp, whose entries only their
// owners may replace).
//
// Two kinds of file:
// - The program's own files (write_file, DurableFile): they get exactly the mode the caller gives,
//   whatever the umask, and are always replaced whole.
// - A file the user keeps (save_file): a rule file, a saved log, the settings. See there.
// A name that is a symbolic link (of ours or root's) is written where the link leads, and the link
// stays: a user who linked a file edits the file, as with any editor.
//
// A write past the file size limit (RLIMIT_FSIZE) fails with EFBIG like a full disk; it does not end
// the process (size_limit_signal.h).

#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace dovrel::durable {

enum class Placement {
    replace,     // over whatever has the name (rename)
    create_new,  // only when the name is free: ErrorCode::exists otherwise (rename without replacing)
};

class DurableFile {
public:
    // Creates the temporary file beside path (beside the file a link at path leads to, when the file
    // is to replace it).
    static Result<DurableFile> create(std::string path, mode_t mode, Placement placement = Placement::replace);

    // create for a folder the caller opened (the file takes the descriptor) and a target already
    // resolved in it; *create_error gets the errno of a temporary file that could not be made.
    static Result<DurableFile> create_in(runtime::UniqueFd folder, std::string path, std::string target, mode_t mode,
                                         Placement placement, int* create_error);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&& other) noexcept;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();  // a file never committed is removed

    [[nodiscard]] Status write(std::string_view data);

    // Gives the file the owner and group of an existing file it replaces (as far as we may), then
    // its mode: the mode is set last, since a change of owner drops the set-id bits.
    [[nodiscard]] Status take_owner_and_mode(uid_t owner, gid_t group, mode_t mode);

    // Syncs the data and puts the file at its name, as create's placement says. The folder is synced
    // too unless sync_folder is false (a batch of files ends with one sync_folder() of its own).
    [[nodiscard]] Status commit(bool sync_folder = true);

    // The name the caller gave, and the one the file goes to (the link's end for a linked name).
    const std::string& path() const { return m_path; }
    const std::string& target_path() const { return m_target; }
    std::string temporary_path() const;

private:
    DurableFile(std::string path, std::string target, int folder_fd, std::string temp_name, int fd, Placement placement);
    void discard();

    std::string m_path;
    std::string m_target;
    int m_folder_fd = -1;
    std::string m_temp_name;  // in the folder of m_folder_fd
    Placement m_placement = Placement::replace;
    int m_fd = -1;
};

// The whole file in one call.
[[nodiscard]] Status write_file(const std::string& path, std::string_view data, mode_t mode,
                                Placement placement = Placement::replace);

// Saves a file the user keeps, as an editor saves it. A new file is made with new_file_mode, whatever
// the umask. An existing file stays as the user set it:
// - it is refused, as opening it for writing would refuse it, when we may not write it (the folder's
//   rights do not matter: a read-only file is not replaced);
// - it keeps its mode, and its owner and group where we may set them;
// - it is replaced whole (temporary file and rename) where that changes nothing else; it is written
//   in place when it has other names (hard links), when it has an owner or group we could not give
//   the new file, or when the folder does not let us make a file. Its old content is then kept in a
//   copy until the new one is synced, and its new length is taken before a byte changes, so a full
//   disk or a size limit refuses the save with the file as it was (in_place_write.h); where no copy
//   can be kept, the save is refused.
// Once the new content is in place, what an earlier save of the file that was cut short left behind
// (its temporary files, a copy of the old content) is removed.
[[nodiscard]] Status save_file(const std::string& path, std::string_view data, mode_t new_file_mode);

// Makes the folder's entries (a new, renamed or removed name) durable.
[[nodiscard]] Status sync_folder(const std::string& dir);

// Where a replacing write to path lands: path itself, or the end of the chain of symbolic links that
// starts there (the end may not exist yet). A link owned by another user than ours or root is not
// followed but refused, so that nobody else can steer our writes out of a shared folder by a link
// at the name; links among the folders on the way are not looked at (see the top of this file).
[[nodiscard]] Result<std::string> replacement_target(const std::string& path);

} // namespace dovrel::durable
