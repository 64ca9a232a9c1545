#pragma once
// The old content of a file that a save must write in place, kept whole until the new content is
// synced, as editors keep a backup of a file they overwrite: a crash or a failed write in between
// leaves the user this copy. It is made beside the file as "<name>.dovrel-old" where the folder takes
// a new file of ours, else in the user's own data folder, "$XDG_DATA_HOME/dovrel/save-copies/", as
// "<name>.<device>-<inode>.dovrel-old" (the numbers tell apart files of one name in different
// folders; a name too long for them is left out).
// A copy appears at its name only whole (written, synced, then linked there). One that an interrupted
// save left may be the only whole content there is: it is never written over, and stays until a save
// of ours ends whole. A later save takes it as its own copy only while it holds what the file holds
// (the file is as it was, or was put back from it). Once the file holds something else (another user
// saved it since, or the cut save changed it), its content is copied afresh under the next number,
// "<copy>.1", "<copy>.2" up to "<copy>.9", so the highest number is the newest copy. Another user's
// file at one of these names stays; ours take the numbers after it.
// Beside the file, a copy may be read by the file's group where the file's group may read the file
// (and the copy can carry that group), so that the file's owner gets back from it what another member
// of the group saved over; nobody else may read it, whatever the file allows others.

#include "runtime/result.h"
#include "runtime/unique_fd.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace dovrel::durable {

class SaveCopy {
public:
    // A copy of the file open for reading at file_fd, the entry name of the folder open at folder_fd
    // (folder_path names the folder and path the file in messages): an earlier copy that holds the
    // file's content, else a new one.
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

// Removes what saves of this file by us kept of it (beside it, and in the data folder when file is
// given): once a save has the whole new content synced, nothing of it is needed any more. Copies of
// other users stay.
void remove_save_copies(int folder_fd, const std::string& name, const struct stat* file);

// The copies of the file at path that are there (an interrupted save left them), the newest first:
// beside it whoever made them, and ours in the data folder.
std::vector<std::string> kept_copies_of(const std::string& path);

// For a message that the file at path cannot be read: a sentence naming its copies, the newest first,
// or nothing when none is kept.
std::string kept_copies_note(const std::string& path);

} // namespace dovrel::durable
