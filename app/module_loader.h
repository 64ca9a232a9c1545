#pragma once
// Loading the modules that run the service host and the desktop's modes: each lives beside the
// executable and is loaded only when one of its modes runs (or, for the desktop module, when a
// failure needs a message box).

#include <string>

namespace dovrel {

// Loads the module (a file name from app/module_entry.h) and runs the mode the raw command line asks for.
int run_module(const char* file, int argc, char** argv);

// How the executable and the service module report a failure that ends them: standard error, and a
// message box (from the desktop module) only before any application object and when there is a display.
void show_failure_without_window(const std::string& title, const std::string& text);

} // namespace dovrel
