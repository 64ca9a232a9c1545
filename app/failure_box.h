#pragma once
// How the executable shows a failure that ends it: always on standard error, and in a message box
// when the main thread has a display to show it on.

#include <string>

namespace dovrel {

void show_failure(const std::string& title, const std::string& text);

} // namespace dovrel
