#pragma once
// The archive as a read-only Tcl file system mounted at one path (the kit path) for every interpreter
// of every thread: source, open for reading, glob, cd and the `file` queries work below it; creating,
// changing or deleting anything there fails with "read-only file system".

#include "runtime/archive.h"

#include <memory>
#include <string>

namespace dovrel::archive {

// Registers the file system once per process; a second call is refused.
Status mount_archive(std::shared_ptr<const Archive> archive, const std::string& mount_point);

// The mounted archive and its mount point, or null / "" when nothing is mounted.
std::shared_ptr<const Archive> mounted_archive();
std::string mount_point();

} // namespace dovrel::archive
