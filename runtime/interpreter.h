#pragma once
// The one way to create a Tcl interpreter in this program. Every thread that needs Tcl creates its
// interpreters here, so that each is initialised the same way (script library, package path,
// UTF-8 system encoding). An interpreter belongs to the thread that created it.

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

} // namespace dovrel
