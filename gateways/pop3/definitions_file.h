#pragma once
// The e-mail format definitions file: where it lies, and reading it only when it changed and only when
// it is safe to run with the service's rights.

#include "platform/port_paths.h"
#include "runtime/result.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace dovrel::pop3 {

inline constexpr const char* definitions_file_name = "DovrelEMF.txt";

// <machine root>/DovrelEMF.txt for a machine-wide service, $XDG_CONFIG_HOME/dovrel/DovrelEMF.txt for a
// desktop process (both roots from platform/base_dirs.h). The editor's "Edit" link opens the same file.
std::string definitions_path(platform::RunAs run_as);

class DefinitionsFile {
public:
    explicit DefinitionsFile(std::string path, std::size_t max_bytes = 1024 * 1024);

    const std::string& path() const { return m_path; }

    // nullopt when the file is missing or its modification time, owner and mode are the ones last seen;
    // otherwise they are remembered and the text returned, or an error when the file may not be run: not
    // a regular file, owned by neither root nor our user, writable by group or others, or larger than
    // max_bytes. Owner and mode count too, so that a file refused for them is read again once chown or
    // chmod has made it safe, though its content (and so its modification time) did not change.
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

} // namespace dovrel::pop3
