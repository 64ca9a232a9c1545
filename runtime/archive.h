#pragma once
// Read access to the archive appended to the executable (the program's own files: Tcl's script
// library, boot script, packages, help topics, web pages). Paths are relative to the archive root
// and use "/" ("lib/tcl8.6/init.tcl"); "" is the root. An open archive is immutable and may be
// shared by every thread.

#include "runtime/result.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::archive {

struct Entry {
    std::string name;
    bool is_dir = false;
    std::uint32_t size = 0;   // file length in bytes (0 for a directory)
    std::int64_t mtime = 0;   // seconds since 1970 (a directory has the archive file's time)
    std::uint32_t stored = 0; // length of the stored contents (compressed or not)
};

// The error text of a file that does not end with an archive at all.
inline constexpr const char* no_archive_text = "no archive";

// Largest file read_file hands out unless told otherwise.
inline constexpr size_t default_max_file_size = 64u << 20;

class Archive {
public:
    // Opens the file and reads the catalog of the archive at its end. The file stays open; a file's
    // contents are read from it when asked for (not mapped: pages of a mapping stay resident in the
    // process long after the one read at start-up that needed them).
    static Result<std::shared_ptr<const Archive>> open(const std::string& path);
    // Reads an archive at the end of bytes (tests and fuzzing); the bytes are copied.
    static Result<std::shared_ptr<const Archive>> parse(std::string_view bytes, std::int64_t dir_mtime = 0);

    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    Result<Entry> stat(std::string_view path) const;
    Result<std::string> read_file(std::string_view path, size_t max_size = default_max_file_size) const;
    // Every row of the directory, directories first, in archive order (duplicates included).
    Result<std::vector<Entry>> list_dir(std::string_view path) const;

    // Length of the executable image in front of the archive.
    std::uint64_t image_size() const { return m_image_size; }

private:
    struct File {
        std::string name;
        std::uint32_t size, date, offset, stored;
    };
    struct Dir {
        std::string name;
        std::int32_t parent;
        std::vector<File> files;
        std::map<std::string, int, std::less<>> child_dirs;   // first row of each name
        std::map<std::string, size_t, std::less<>> file_index;
    };
    Archive() = default;
    static Result<std::shared_ptr<const Archive>> load(std::shared_ptr<Archive> self, std::int64_t dir_mtime);
    Result<int> find_dir(std::string_view path) const;
    struct Found {
        int dir;
        const File* file;  // null for a directory
    };
    Result<Found> find(std::string_view path) const;
    // length bytes at offset of the whole file (parse: of its copy); buffer holds them when read.
    Result<std::string_view> file_bytes(std::uint64_t offset, size_t length, std::string& buffer) const;

    std::uint64_t m_start = 0;  // where the archive starts in the file
    size_t m_length = 0;
    std::uint64_t m_image_size = 0;
    std::int64_t m_dir_mtime = 0;
    int m_fd = -1;
    std::uint64_t m_file_size = 0;
    std::string m_copy;
    std::vector<Dir> m_dirs;
};

// Where the archive of a file of file_size bytes starts, from its last 16 bytes; error when the
// bytes do not end with an archive.
Result<std::uint64_t> locate(std::string_view last_bytes_of_file, std::uint64_t file_size);

} // namespace dovrel::archive
