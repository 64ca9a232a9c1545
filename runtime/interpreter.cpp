#include "runtime/interpreter.h"

#include "runtime/kit_startup.h"
#include "runtime/tcl_steady_time.h"
#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel {

namespace {

std::string result_of(Tcl_Interp* interp) { return Tcl_GetStringResult(interp); }

} // namespace

void InterpDeleter::operator()(Tcl_Interp* interp) const {
    if (interp) Tcl_DeleteInterp(interp);
}

Result<InterpPtr> create_interpreter(InterpKind kind) {
    tcl::ensure_process_init();
    if (kind == InterpKind::Bare) {
        InterpPtr bare(Tcl_CreateInterp());
        register_wall_clock_commands(bare.get());
        return bare;
    }
    const Status kit = kit::start_kit();
    InterpPtr interp(Tcl_CreateInterp());
    register_wall_clock_commands(interp.get());
    Tcl_SetVar2(interp.get(), "tcl_interactive", nullptr, "0", TCL_GLOBAL_ONLY);
    // With the kit mounted, Tcl_Init runs the pre-init text of kit_startup.cpp. A program without an
    // archive (a test binary) uses Tcl's installed script library.
    if (!kit && kit::kit_has_archive()) return make_error(kit.error());
    if (Tcl_Init(interp.get()) != TCL_OK) return make_error(result_of(interp.get()));
    return interp;
}

std::string error_text(const std::function<void(Tcl_Interp*)>& call) {
    auto interp = create_interpreter(InterpKind::Bare);
    if (!interp) return interp.error();
    call(interp->get());
    return result_of(interp->get());
}

void release_thread_tcl() { Tcl_FinalizeThread(); }

} // namespace dovrel
