#include "runtime/kit_path.h"

#include <tcl.h>

#include <memory>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace dovrel::kit {

namespace {

// Linked Tcl variables read this pointer directly. Earlier texts are kept alive until exit, so an
// interpreter of another thread reading the variable never sees freed memory.
char* g_kit_path = nullptr;
std::vector<std::unique_ptr<char[]>> g_kit_paths;
std::mutex g_mutex;

// Stores a copy of text as the kit path; the caller holds g_mutex.
void store(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    text.copy(copy.get(), text.size());
    copy[text.size()] = '\0';
    g_kit_path = copy.get();
    g_kit_paths.push_back(std::move(copy));
}

std::string executable_name() {
    if (const char* name = Tcl_GetNameOfExecutable(); name && *name) return name;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Makes sure the kit path is set, so that the linked variable always shows the current value.
const char* current() {
    std::lock_guard lock(g_mutex);
    if (!g_kit_path) store(executable_name());
    return g_kit_path;
}

int kitpath_cmd(void*, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc > 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "?path?");
        return TCL_ERROR;
    }
    if (objc == 2) set_kit_path(Tcl_GetString(objv[1]));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(current(), -1));
    return TCL_OK;
}

} // namespace

std::string kit_path() { return current(); }

void set_kit_path(const std::string& path) {
    std::lock_guard lock(g_mutex);
    store(path);
}

int corvanepath_init(Tcl_Interp* interp) {
    current();
    Tcl_CreateObjCommand(interp, "::tcl::kitpath", kitpath_cmd, nullptr, nullptr);
    if (Tcl_LinkVar(interp, "::tcl::kitpath", reinterpret_cast<char*>(&g_kit_path), TCL_LINK_STRING | TCL_LINK_READ_ONLY) != TCL_OK) {
        Tcl_ResetResult(interp);
    }
    return Tcl_PkgProvide(interp, "corvanepath", "1.0");
}

} // namespace dovrel::kit
