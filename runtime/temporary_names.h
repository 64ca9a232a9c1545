#pragma once
// The names of the durable writes' temporary files, and the finding of those that a write cut short
// (a kill, a crash) left behind. A temporary name is a dot name, which the spool scans skip:
// ".<name>.<pid>.<n>.tmp", which names the file it becomes and the process writing it (the journals'
// recovery tells this process's writes in progress from a dead one's by it). A name too long for that
// (above 218 characters) stands in it as its first 201 characters, "~" and 16 hex digits of a hash
// of the whole name, so the temporary name fits wherever the name fits and still says whose it is.

#include <string>
#include <vector>

namespace dovrel::durable {

// A new temporary name for a file to be called name.
std::string temporary_name_for(const std::string& name);

// Removes from the folder open at folder_fd the temporary files of ours for name whose process is
// gone; a write in progress (its process lives) keeps its own.
void remove_leftover_temporaries(int folder_fd, const std::string& name);
// The same for several files at once, in one look at the folder.
void remove_leftover_temporaries(int folder_fd, const std::vector<std::string>& names);

} // namespace dovrel::durable
