#include "runtime/kit_startup.h"

#include "runtime/archive_fs.h"
#include "runtime/kit_path.h"
#include "runtime/static_packages.h"
#include "runtime/tcl_obj.h"
#include "runtime/tcl_values.h"

#include <tcl.h>

#include <mutex>

// Tcl's hook for a script that every interpreter runs first in Tcl_Init (exported by libtcl, not
// declared in its public header).
extern "C" const char* TclSetPreInitScript(const char* script);

namespace dovrel::kit {

namespace {

struct KitState {
    Status status = make_error("not started");
    bool has_archive = false;
};

KitState& state() {
    static KitState s;
    return s;
}

std::string no_vfs_text(const std::string& kit) { return "\n  " + kit + " has no VFS data to start up"; }

Status start_once() {
    const std::string kit = kit_path();
    auto archive = archive::Archive::open(kit);
    if (!archive && archive.error() != archive::no_archive_text) {
        // A damaged archive says what is wrong with it.
        state().has_archive = true;
        return make_error(archive.error());
    }
    if (!archive) return make_error(no_vfs_text(kit));
    state().has_archive = true;
    auto boot = boot_script(**archive, kit);
    if (!boot) return make_error(boot.error());
    auto init = (*archive)->stat(std::string(tcl_library_dir) + "/init.tcl");
    if (!init || init->is_dir) return make_error("init: cannot find startup script");
    if (auto st = archive::mount_archive(*archive, kit); !st) return st;

    // Every interpreter initialised later (ours, child interpreters, other threads') first points its
    // library into the archive and gets tclInit from boot.tcl, which Tcl_Init then runs.
    const std::string library = archive::mount_point() + "/" + tcl_library_dir;
    static const std::string pre_init = "load {} corvanepath\nset ::tcl_library " + tcl::quote_element(library) + "\n" + *boot;
    TclSetPreInitScript(pre_init.c_str());

    // Encodings come from the archive too; the system encoding is UTF-8 whatever the locale says.
    const std::string encodings = archive::mount_point() + "/" + tcl_library_dir + "/encoding";
    const tcl::ObjRef path(Tcl_NewListObj(0, nullptr));
    Tcl_ListObjAppendElement(nullptr, path.get(), tcl::new_obj(encodings));
    Tcl_SetEncodingSearchPath(path.get());
    return ok_status();
}

} // namespace

Result<std::string> boot_script(const archive::Archive& archive, const std::string& kit) {
    auto root = archive.list_dir("");
    if (!root) return make_error(no_vfs_text(kit));
    int matches = 0;
    for (const auto& entry : *root) {
        if (!entry.is_dir && entry.name == "boot.tcl") ++matches;
    }
    if (matches != 1) return make_error(no_vfs_text(kit));
    auto text = archive.read_file("boot.tcl");
    if (!text) return make_error(text.error());
    if (text->empty()) {
        auto entry = archive.stat("boot.tcl");
        return make_error(entry && entry->stored == 0 ? "no boot.tcl file" : "empty boot.tcl");
    }
    return text;
}

Status start_kit() {
    static std::once_flag once;
    std::call_once(once, [] {
        tcl::ensure_process_init();
        register_static_packages();
        state().status = start_once();
        Tcl_SetSystemEncoding(nullptr, "utf-8");
    });
    return state().status;
}

bool kit_has_archive() {
    (void)start_kit();
    return state().has_archive;
}

} // namespace dovrel::kit
