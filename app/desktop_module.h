#pragma once
// The executable's side of the desktop module: the desktop's modes and message boxes live in
// dovrel-desktop.so beside the executable, loaded only when one of them is needed, so that a service
// process or a send-utility call never loads the window system's libraries.

#include <string>

namespace dovrel {

// Loads the module and runs the desktop mode that the raw command line asks for.
int run_desktop_module(int argc, char** argv);

// The service modes' way to report a failure that ends them: standard error, and a message box
// (from the module) only before any application object and when there is a display.
void show_service_failure(const std::string& title, const std::string& text);

} // namespace dovrel
