#pragma once
// How the desktop modes show a failure that ends them: always on standard error, and in a message
// box when the main thread has a display to show it on.

#include <string>

namespace dovrel {

void show_failure(const std::string& title, const std::string& text);

// The message box alone, when a display and the main thread allow one.
void show_failure_box(const std::string& title, const std::string& text);

} // namespace dovrel
