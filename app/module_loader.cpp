/*
 * Finds a module file beside the running executable, opens it and looks up an exported function.
 * run_module calls the module's main entry with the raw command line, printing the lookup's error
 * and returning 1 when it fails. show_failure_without_window prints the failure, then borrows the
 * desktop module's box function where a display exists and no application object does.
 */
#include "app/module_loader.h"

#include "app/failure_report.h"
#include "app/module_entry.h"
#include "runtime/startup.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace dovrel {

namespace {

// A module is looked for beside the running executable only, never on the library path.
void* find_entry(const char* file, const char* name, std::string& error) {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "can't find the executable's folder: " + ec.message();
        return nullptr;
    }
    const std::string path = (executable.parent_path() / file).string();
    // Each call opens the file again; the handle is never closed, so the returned entry stays
    // valid.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        error = "can't load " + std::string(file) + ": " + dlerror();
        return nullptr;
    }
    void* entry = dlsym(module, name);
    if (!entry) error = std::string(file) + " has no " + name;
    return entry;
}

} // namespace

int run_module(const char* file, int argc, char** argv) {
    open_missing_std_fds();
    std::string error;
    auto* entry = reinterpret_cast<decltype(&dovrel_module_main)>(find_entry(file, "dovrel_module_main", error));
    if (!entry) {
        print_failure(startup_failure_title, error);
        return 1;
    }
    return entry(argc, argv);
}

void show_failure_without_window(const std::string& title, const std::string& text) {
    print_failure(title, text);
    // No box before a display or under an existing application object; any failure to load the
    // desktop module is silent, the text having been printed already.
    if (!has_display() || QCoreApplication::instance()) return;
    std::string error;
    auto* box = reinterpret_cast<decltype(&dovrel_desktop_failure_box)>(
        find_entry(desktop_module_file, "dovrel_desktop_failure_box", error));
    if (box) box(title.c_str(), text.c_str());
}

} // namespace dovrel
