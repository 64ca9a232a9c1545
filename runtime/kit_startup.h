#pragma once
// Opening and mounting the executable's archive, once per process. The error texts are the ones the
// program shows when it cannot start:
//   "\n  <kit path> has no VFS data to start up"  no archive, or its root has no single "boot.tcl"
//   "no boot.tcl file"                            boot.tcl has no contents
//   "empty boot.tcl"                              boot.tcl's contents inflate to nothing
//   "init: cannot find startup script"            the archive lacks Tcl's lib/tcl8.6/init.tcl
//   (the reader's own text)                       a corrupt archive or boot.tcl

#include "runtime/archive.h"
#include "runtime/result.h"

#include <string>

namespace dovrel::kit {

// Opens the archive at the kit path, checks it and mounts it at the kit path. Runs once; later calls
// return the first outcome.
Status start_kit();

// True when the kit path holds an archive at all (a test program without one keeps using Tcl's
// installed script library).
bool kit_has_archive();

// The boot script of an archive, checked as above.
Result<std::string> boot_script(const archive::Archive& archive, const std::string& kit_path);

// Where Tcl's script library lies inside the archive.
inline constexpr const char* tcl_library_dir = "lib/tcl8.6";

} // namespace dovrel::kit
