#pragma once
// Files that the service runs as code with its own rights (the e-mail format definitions, the plugin
// files) and the folders that hold them. One rule serves them all: a file or folder is trusted only
// when it is owned by root or by the service's user and cannot be written by group or others.

#include "runtime/result.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace dovrel::platform {

// A regular file owned by root or by our effective user and not writable by group or others, on what
// stat/fstat returned. The error says which condition failed (never the content).
Status check_trusted_file(const struct stat& info);

// A folder that may hold trusted files: it exists, is a folder (symbolic links followed) and passes
// check_trusted_owner_and_mode.
Status check_trusted_folder(const std::string& path);

// A path that the service reads from, and every folder above it up to "/": each must be owned by root
// or by our effective user and not be writable by group or others. A folder writable by all but with
// the sticky bit (/tmp) passes, since only an entry's owner may replace it there and the entry below
// it is checked on its own. With recursive, everything inside a folder is checked as well (symbolic
// links inside are not followed). A path that does not exist passes as far as it exists (whoever
// reads it later says that it is missing). The error names the path and what is wrong with it.
Status check_trusted_path(const std::string& path, bool recursive = false);

// The whole text of a trusted file: a regular file that passes the rule, at most max_bytes long.
// Checked and read through one descriptor, so that what is checked is what runs.
Result<std::string> read_trusted_file(const std::string& path, std::size_t max_bytes);

// A trusted file that is read again only when it changed.
class TrustedFile {
public:
    explicit TrustedFile(std::string path, std::size_t max_bytes = 1024 * 1024);

    const std::string& path() const { return m_path; }

    // nullopt when the file is missing or its modification time, owner and mode are the ones last seen;
    // otherwise they are remembered and the text returned, or an error when the file may not be run
    // (see read_trusted_file). Owner and mode count too, so that a file refused for them is read again
    // once chown or chmod has made it safe, though its content (and so its modification time) did not
    // change.
    Result<std::optional<std::string>> read_if_changed();

private:
    struct Seen {
        timespec modified;
        uid_t owner;
        mode_t mode;
    };

    std::string m_path;
    std::size_t m_max_bytes;
    std::optional<Seen> m_seen;
};

} // namespace dovrel::platform
