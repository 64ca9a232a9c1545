#include "runtime/interpreter.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel {

void InterpDeleter::operator()(Tcl_Interp* interp) const {
    if (interp) Tcl_DeleteInterp(interp);
}

Result<InterpPtr> create_interpreter() {
    tcl::ensure_process_init();
    Tcl_SetSystemEncoding(nullptr, "utf-8");
    InterpPtr interp(Tcl_CreateInterp());
    if (Tcl_Init(interp.get()) != TCL_OK) return make_error(Tcl_GetStringResult(interp.get()));
    return interp;
}

} // namespace dovrel
