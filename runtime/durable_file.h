#pragma once
// The one way this program writes a file that must be whole and must outlast a crash: the data goes
// into a temporary file in the target's folder, under a dot name that no reader of a folder takes
// (spool scans, journal recovery and log tails all skip dot names), is synced, renamed or linked to
// its name, and the folder is synced. Every error is reported; an unfinished temporary file is removed.
// The file gets exactly the mode the caller gives, whatever the umask.
// A name that is a symbolic link (of ours or root's) is written where the link leads, and the link
// stays: a user who linked a file edits the file, as with any editor. Errors name the caller's path.

#include "runtime/result.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace dovrel::durable {

enum class Placement {
    replace,     // over whatever has the name (rename)
    create_new,  // only when the name is free: ErrorCode::exists otherwise (link)
};

class DurableFile {
public:
    // Creates the temporary file beside path (beside the file a link at path leads to, when the file
    // is to replace it).
    static Result<DurableFile> create(std::string path, mode_t mode, Placement placement = Placement::replace);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&& other) noexcept;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();  // a file never committed is removed

    [[nodiscard]] Status write(std::string_view data);

    // Syncs the data and puts the file at its name, as create's placement says. The folder is synced
    // too unless sync_folder is false (a batch of files ends with one sync_folder() of its own).
    [[nodiscard]] Status commit(bool sync_folder = true);

    // The name the caller gave, and the one the file goes to (the link's end for a linked name).
    const std::string& path() const { return m_path; }
    const std::string& target_path() const { return m_target; }
    const std::string& temporary_path() const { return m_temp; }

private:
    DurableFile(std::string path, std::string target, std::string temp, int fd, Placement placement);
    void discard();

    std::string m_path;
    std::string m_target;
    std::string m_temp;
    Placement m_placement = Placement::replace;
    int m_fd = -1;
};

// The whole file in one call.
[[nodiscard]] Status write_file(const std::string& path, std::string_view data, mode_t mode,
                                Placement placement = Placement::replace);

// Makes the folder's entries (a new, renamed or removed name) durable.
[[nodiscard]] Status sync_folder(const std::string& dir);

// Where a replacing write to path lands: path itself, or the end of the chain of symbolic links that
// starts there (the end may not exist yet). A link owned by another user than ours or root is not
// followed but refused, so that nobody else can steer our writes out of a shared folder.
[[nodiscard]] Result<std::string> replacement_target(const std::string& path);

// Whether a folder entry is a temporary file of this helper (a write in progress, or one a crash cut short).
bool is_temporary_name(std::string_view name);

} // namespace dovrel::durable
