#include "runtime/interpreter.h"

#include "runtime/archive_fs.h"
#include "runtime/kit_path.h"
#include "runtime/kit_startup.h"
#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel {

namespace {

std::string result_of(Tcl_Interp* interp) { return Tcl_GetStringResult(interp); }

// Initialises interp from the mounted archive: boot.tcl defines tclInit, which Tcl_Init runs; it
// sources config.tcl (when present) and the archive's init.tcl, and keeps auto_path inside the kit.
Status init_from_archive(Tcl_Interp* interp) {
    const std::string root = archive::mount_point();
    const std::string library = root + "/" + kit::tcl_library_dir;
    Tcl_SetVar2(interp, "tcl_library", nullptr, library.c_str(), TCL_GLOBAL_ONLY);
    if (Tcl_Eval(interp, "load {} corvanepath") != TCL_OK) return make_error(result_of(interp));
    auto boot = kit::boot_script(*archive::mounted_archive(), kit::kit_path());
    if (!boot) return make_error(boot.error());
    if (Tcl_EvalEx(interp, boot->c_str(), int(boot->size()), TCL_EVAL_GLOBAL) != TCL_OK) return make_error(result_of(interp));
    if (Tcl_Init(interp) != TCL_OK) return make_error(result_of(interp));
    return ok_status();
}

} // namespace

void InterpDeleter::operator()(Tcl_Interp* interp) const {
    if (interp) Tcl_DeleteInterp(interp);
}

Result<InterpPtr> create_interpreter() {
    tcl::ensure_process_init();
    const Status kit = kit::start_kit();
    InterpPtr interp(Tcl_CreateInterp());
    Tcl_SetVar2(interp.get(), "tcl_interactive", nullptr, "0", TCL_GLOBAL_ONLY);
    if (kit) {
        if (auto st = init_from_archive(interp.get()); !st) return make_error(st.error());
        return interp;
    }
    // A program without an archive (a test binary) uses Tcl's installed script library.
    if (kit::kit_has_archive()) return make_error(kit.error());
    if (Tcl_Init(interp.get()) != TCL_OK) return make_error(result_of(interp.get()));
    return interp;
}

} // namespace dovrel
