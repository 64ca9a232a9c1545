#pragma once
// The part of reporting a failure that needs no window: the text on standard error, and whether
// there is a display to show a message box on.

#include <string>

namespace dovrel {

void print_failure(const std::string& title, const std::string& text);

bool has_display();

} // namespace dovrel
