#pragma once
// Writing a file over itself, for a save that must keep the file as it is (other names, an owner or
// group we could not give a new file, a folder that takes no new file). The user has one whole copy
// of the file at every moment:
// 1. its old content is copied and the copy synced (save_copy.h);
// 2. its new length is reserved before any byte of it changes (fallocate; where the file system has
//    none, the new content's part beyond the old end is written first, which changes no old byte),
//    so a full disk or a file size limit refuses the save with the file as it was, its times too;
// 3. the new content is written over it, its length set and the file synced;
// 4. the copy is removed.
// A failure at 3 (a disk that fails halfway, or space that a copy-on-write file system needs for
// the overwritten blocks) is reported with the copy's place.

#include "runtime/result.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace dovrel::durable {

struct InPlaceFile {
    int folder_fd;                   // the file's folder, opened once by the save
    const std::string& folder_path;  // its name, for messages
    const std::string& name;         // the file's entry in it
    int fd;                          // the file, open for writing (and for reading when readable)
    bool readable;
    const std::string& path;  // the name the caller saves, for messages
};

[[nodiscard]] Status write_in_place(const InPlaceFile& file, std::string_view data);

// Tests set this to stop a save halfway through writing the file over itself, where a crash may
// strike; null otherwise.
extern void (*g_in_place_write_seam)();

} // namespace dovrel::durable
