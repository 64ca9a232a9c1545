#pragma once
// What the desktop module exports to the executable: its two entry points, by name, with C linkage
// so that the executable finds them with dlsym. Everything else in the module stays private to it.

extern "C" {

// Runs a desktop mode (the editor, the help viewer or the desktop host) from the raw command line.
int dovrel_desktop_main(int argc, char** argv);

// Shows a failure of the executable in a message box (the text is already on standard error).
void dovrel_desktop_failure_box(const char* title, const char* text);

}

namespace dovrel {

inline constexpr const char* desktop_module_file = "dovrel-desktop.so";

} // namespace dovrel
