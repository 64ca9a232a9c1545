#pragma once
// Builds the archive that is appended to the executable (layout in runtime/archive_format.h).

#include "runtime/result.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dovrel::archive {

class ArchiveWriter {
public:
    ArchiveWriter();

    // Adds a file (and its parent directories); contents are compressed when that makes them shorter.
    Status add_file(const std::string& path, const std::string& contents, std::uint32_t date);
    // Adds a file with stored bytes and size exactly as given (tests build broken archives with it).
    Status add_raw_file(const std::string& path, const std::string& stored, std::uint32_t size, std::uint32_t date);
    Status add_dir(const std::string& path);
    // Adds every file below source_dir under the archive directory dest ("" for the root).
    Status add_tree(const std::string& source_dir, const std::string& dest);

    // The whole archive: header, contents, catalog, tail.
    Result<std::string> build() const;

private:
    struct File {
        std::string name, stored;
        std::uint32_t size, date;
    };
    struct Dir {
        std::string name;
        std::int32_t parent;
        std::vector<File> files;
    };
    Result<int> dir_for(const std::string& path);
    std::vector<Dir> m_dirs;
    std::map<std::string, int> m_dir_rows;  // path -> row
};

// Writes image + archive to exe, replacing any archive exe already ends with. The file is replaced
// atomically and keeps its permissions.
Status append_to_executable(const std::string& exe, const std::string& archive_bytes);

// The executable image of a file: its bytes without the archive at its end (all bytes when none).
Result<std::string> read_image(const std::string& exe);

} // namespace dovrel::archive
