#pragma once
// The one way this program writes a file that must be whole and must outlast a crash: the data goes
// into a temporary file in the target's folder, under a dot name that no reader of a folder takes
// (spool scans, journal recovery and log tails all skip dot names), is synced, renamed or linked to
// its name, and the folder is synced. Every error is reported; an unfinished temporary file is removed.
// The file gets exactly the mode the caller gives, whatever the umask.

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
    // Creates the temporary file beside path.
    static Result<DurableFile> create(std::string path, mode_t mode);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&& other) noexcept;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();  // a file never committed is removed

    [[nodiscard]] Status write(std::string_view data);

    // Syncs the data and puts the file at its name. The folder is synced too unless sync_folder is
    // false (a batch of files ends with one sync_folder() of its own).
    [[nodiscard]] Status commit(Placement placement, bool sync_folder = true);

    const std::string& path() const { return m_path; }
    const std::string& temporary_path() const { return m_temp; }

private:
    DurableFile(std::string path, std::string temp, int fd);
    void discard();

    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
};

// The whole file in one call.
[[nodiscard]] Status write_file(const std::string& path, std::string_view data, mode_t mode,
                                Placement placement = Placement::replace);

// Makes the folder's entries (a new, renamed or removed name) durable.
[[nodiscard]] Status sync_folder(const std::string& dir);

// Whether a folder entry is a temporary file of this helper (a write in progress, or one a crash cut short).
bool is_temporary_name(std::string_view name);

} // namespace dovrel::durable
