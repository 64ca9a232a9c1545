#pragma once
// The kit path: the file that holds the program's archive, and where it is mounted. One process-wide
// text, set once at start-up before any other thread exists; read-only afterwards except through
// the `::tcl::kitpath` command.

#include <string>

struct Tcl_Interp;

namespace dovrel::kit {

// The kit path; while none is set, the executable's name as Tcl knows it (else /proc/self/exe).
std::string kit_path();
// Stores a copy of path as the kit path (mounts nothing).
void set_kit_path(const std::string& path);

// Initialisation of the static package `corvanepath`: the command `::tcl::kitpath ?path?` and the
// read-only variable `::tcl::kitpath`; provides corvanepath 1.0.
int corvanepath_init(Tcl_Interp* interp);

} // namespace dovrel::kit
