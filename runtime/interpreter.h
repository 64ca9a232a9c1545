#pragma once
// The one way to create a Tcl interpreter in this program. Every thread that needs Tcl creates its
// interpreters here, so that each is initialised the same way: the executable's archive mounted
// read-only at the kit path (runtime/archive_fs.h), `tcl_library` and `auto_path` inside it,
// config.tcl sourced when the archive has one, the archive's init.tcl, the static packages
// corvanepath (loaded) and rechan (loadable with `load {} rechan`), UTF-8 as the system encoding.
// An interpreter belongs to the thread that created it.
//
// A program whose kit path holds no archive at all (test binaries) gets Tcl's installed script
// library instead; a damaged archive is an error.

#include "runtime/result.h"

#include <memory>

struct Tcl_Interp;

namespace dovrel {

struct InterpDeleter {
    void operator()(Tcl_Interp* interp) const;
};
using InterpPtr = std::unique_ptr<Tcl_Interp, InterpDeleter>;

// A full interpreter with the script library initialised.
Result<InterpPtr> create_interpreter();

// Frees Tcl's per-thread state; call at the end of a thread that created interpreters, after they
// are deleted.
void release_thread_tcl();

} // namespace dovrel
