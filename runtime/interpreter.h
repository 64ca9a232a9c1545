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
//
// A bare interpreter has Tcl's built-in commands only (no script library, archive or packages): what
// libtcl needs to word an error, or a built-in command run with values.

#include "runtime/result.h"

#include <functional>
#include <memory>
#include <string>

struct Tcl_Interp;

namespace dovrel {

struct InterpDeleter {
    void operator()(Tcl_Interp* interp) const;
};
using InterpPtr = std::unique_ptr<Tcl_Interp, InterpDeleter>;

enum class InterpKind { Full, Bare };

// A full interpreter with the script library initialised, or a bare one (which cannot fail).
Result<InterpPtr> create_interpreter(InterpKind kind = InterpKind::Full);

// libtcl words its errors only into an interpreter: calls call with a bare one made for the purpose,
// and returns the text it left there. For the rare failure of code that otherwise needs none.
std::string error_text(const std::function<void(Tcl_Interp*)>& call);

// Frees Tcl's per-thread state; call at the end of a thread that created interpreters, after they
// are deleted.
void release_thread_tcl();

} // namespace dovrel
