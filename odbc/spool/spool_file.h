#pragma once
// The spool directory: one file per outgoing message, written by the send utility under a dot name
// and renamed into place. Format: the recipient, a line of options (empty or "-alert 1"), then the
// text to the end of the file; CR LF, LF and CR line ends are read, the text is given with LF.

#include "runtime/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::odbc::spool {

struct SpoolFile {
    std::string recipient;
    std::string text;
    bool alert = false;  // "-alert 1" on the option line: a flash message
};

// Parses a spool file's bytes; text that is not UTF-8 is read as Latin-1.
SpoolFile parse_spool_file(std::string_view content);

// One entry of a directory reading (drop_folder.h): the parsed file, or why it could not be read.
struct SpoolEntry {
    std::string path;
    Result<SpoolFile> file = make_error("unread");
};

inline constexpr std::size_t kMaxSpoolFileSize = 1024 * 1024;

// Reads the file name in the opened folder folder_fd, never through a symbolic link, a regular file
// with no other name (no hard link) of at most max_size bytes; errors name it by path.
Result<std::string> read_spool_file(int folder_fd, const std::string& name, const std::string& path,
                                    std::size_t max_size = kMaxSpoolFileSize);

} // namespace dovrel::odbc::spool
