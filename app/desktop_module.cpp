/*
 * Loads dovrel-desktop.so from the executable's folder on first need and calls its exported
 * functions by name. run_desktop_module hands the raw command line to the module's main entry;
 * show_service_failure prints a failure and, where a box can show, asks the module for one. Both
 * share find_entry, whose module handle is loaded once per process.
 */
#include "app/desktop_module.h"

#include "app/desktop_entry.h"
#include "app/failure_report.h"
#include "runtime/startup.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace dovrel {

namespace {

// The module is looked for beside the running executable only, never on the library path.
std::string module_path() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (executable.parent_path() / desktop_module_file).string();
}

void* find_entry(const char* name, std::string& error) {
    // The handle stays open for the rest of the process and later lookups reuse it; a failed load
    // leaves it null, so the next call tries to load again.
    static void* module = nullptr;
    if (!module) {
        const std::string path = module_path();
        if (path.empty()) {
            error = "can't find the executable's folder";
            return nullptr;
        }
        // RTLD_NOW resolves every symbol at load, so a module missing one fails here rather than
        // mid-run.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = "can't load the desktop part: " + std::string(dlerror());
            return nullptr;
        }
    }
    void* entry = dlsym(module, name);
    if (!entry) error = "the desktop part has no " + std::string(name);
    return entry;
}

} // namespace

int run_desktop_module(int argc, char** argv) {
    open_missing_std_fds();
    std::string error;
    auto* entry = reinterpret_cast<decltype(&dovrel_desktop_main)>(find_entry("dovrel_desktop_main", error));
    if (!entry) {
        print_failure(startup_failure_title, error);
        return 1;
    }
    return entry(argc, argv);
}

void show_service_failure(const std::string& title, const std::string& text) {
    print_failure(title, text);
    // The text is already on standard error, so without a display or once an application object
    // exists no box is tried, and a module that cannot load stays silent.
    if (!has_display() || QCoreApplication::instance()) return;
    std::string error;
    auto* box = reinterpret_cast<decltype(&dovrel_desktop_failure_box)>(find_entry("dovrel_desktop_failure_box", error));
    if (box) box(title.c_str(), text.c_str());
}

} // namespace dovrel
