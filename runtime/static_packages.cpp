/*
 * Registers the two built-in packages with Tcl, libtcl set up first; call_once makes repeated or
 * concurrent calls register them only once.
 */
#include "runtime/static_packages.h"

#include "runtime/kit_path.h"
#include "runtime/rechan.h"
#include "runtime/tcl_values.h"

#include <tcl.h>

#include <mutex>

namespace dovrel {

void register_static_packages() {
    static std::once_flag once;
    std::call_once(once, [] {
        tcl::ensure_process_init();
        Tcl_StaticPackage(nullptr, "corvanepath", kit::corvanepath_init, nullptr);
        Tcl_StaticPackage(nullptr, "rechan", rechan::rechan_init, nullptr);
    });
}

} // namespace dovrel
