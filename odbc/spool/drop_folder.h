#pragma once
// The spool directory of a machine-wide service: the folder that the members of its group drop
// messages into (the send utility), so that anything in it may have been put there by any of them.
// This is the one place that touches it. Each use opens the folder once, without following a link,
// and goes on only when it is a real folder of the service's user; every name in it is then reached
// relative to that opening and never through a link.
//
// A failed message is kept for the operator in "failed/" beside the messages, but only when that is
// a real folder of the service's user, made or opened relative to the drop folder; there it never
// takes the place of a file already present. Where failed/ cannot be used so, the message stays in
// the drop folder under a dot name (".failed.<name>"), which the reading skips.

#include "odbc/spool/spool_file.h"
#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::odbc::spool {

class DropFolder {
public:
    // The folder at path (with or without a final "/"). A missing folder opens as an empty one; an
    // error says why the folder is not used (a link, no folder, another user's, not readable).
    static Result<DropFolder> open(const std::string& path);

    // The spool files, oldest first (then by name): regular files only, never through a symbolic
    // link nor one with another name (a hard link), names starting with "." skipped (files being
    // written, messages kept after failing), at most max_size bytes each. An entry that cannot be read
    // comes back with its error, which says that it stays; a path is the folder's path, "/" and the
    // file's name.
    std::vector<SpoolEntry> read(std::size_t max_size = kMaxSpoolFileSize) const;

    // A sent message's file goes; errors are ignored (a file that stays is read again).
    void remove(const std::string& path) const;

    // A failed message's file is put where it is kept; the result says where and, when that is not
    // failed/, why ("Moved to <path>", "Kept as <path>: <why>"). Nothing when the file is gone.
    std::optional<std::string> set_aside(const std::string& path) const;

private:
    DropFolder(std::string path, runtime::UniqueFd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}

    std::string m_path;  // without a final "/"
    runtime::UniqueFd m_fd;  // not valid when the folder is missing
};

} // namespace dovrel::odbc::spool
