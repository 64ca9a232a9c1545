#pragma once
// The names of the durable writes' temporary files, and the finding of those that a write cut short
// (a kill, a crash) left behind. A temporary name is a dot name, which the spool scans skip:
// ".<name>.<pid>.<n>.tmp", which names the file it becomes and the process writing it (the journals'
// recovery tells this process's writes in progress from a dead one's by it), or, where that would be
// too long, ".dvr<8 random letters and digits>.tmp", which fits wherever the name fits.

#include <string>

namespace dovrel::durable {

// A new temporary name for a file to be called name.
std::string temporary_name_for(const std::string& name);

// Removes from the folder open at folder_fd the temporary files of ours for name whose process is
// gone; a write in progress (its process lives) keeps its own. Short random names are left alone:
// they do not say whose they are.
void remove_leftover_temporaries(int folder_fd, const std::string& name);

} // namespace dovrel::durable
