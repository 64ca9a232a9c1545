#pragma once
// What a module exports to the executable: its entry points, by name, with C linkage so that the
// executable finds them with dlsym. Everything else in a module stays private to it.

extern "C" {

// Runs the module's mode that the raw command line asks for.
int dovrel_module_main(int argc, char** argv);

// The desktop module only: shows a failure in a message box (the text is already on standard error).
void dovrel_desktop_failure_box(const char* title, const char* text);

}

namespace dovrel {

// Looked for beside the executable.
inline constexpr const char* service_module_file = "dovrel-service.so";
inline constexpr const char* desktop_module_file = "dovrel-desktop.so";

} // namespace dovrel
