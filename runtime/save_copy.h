#pragma once
// The old content of a file that a save must write in place, kept whole until the new content is
// synced, as editors keep a backup of a file they overwrite: a crash or a failed write in between
// leaves the user this copy. It is made beside the file as "<name>.dovrel-old" where the folder takes
// a new file of ours, else in the user's own data folder, "$XDG_DATA_HOME/dovrel/save-copies/", as
// "<name>.<device>-<inode>.dovrel-old" (the numbers tell apart files of one name in different
// folders; a name too long for them is left out).
// A copy appears at its name only whole (written, synced, then linked there). One found at the name
// is what an interrupted save left, maybe the only whole content there is: it stays the copy, not
// overwritten by a file that may be cut, until a save has the new content synced.

#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <sys/stat.h>

#include <string>

namespace dovrel::durable {

class SaveCopy {
public:
    // Copies the file open for reading at file_fd, the entry name of the folder open at folder_fd
    // (folder_path names the folder and path the file in messages).
    static Result<SaveCopy> keep(int folder_fd, const std::string& folder_path, const std::string& name, int file_fd,
                                 const struct stat& file, const std::string& path);

    // A copy named name in the folder open at folder; made_now: by this save (else one left before).
    SaveCopy(runtime::UniqueFd folder, std::string name, std::string path, bool made_now)
        : m_folder(std::move(folder)), m_name(std::move(name)), m_path(std::move(path)), m_made_now(made_now) {}

    // Where the copy is, for messages.
    const std::string& path() const { return m_path; }

    // Removes the copy when this save made it: the file is as it was. A copy an earlier save left stays.
    void drop();

private:
    runtime::UniqueFd m_folder;
    std::string m_name;
    std::string m_path;
    bool m_made_now = false;
};

// Removes what saves of this file kept of it (beside it, and in the data folder when file is given):
// once a save has the whole new content synced, nothing of it is needed any more.
void remove_save_copies(int folder_fd, const std::string& name, const struct stat* file);

} // namespace dovrel::durable
