/*
 * Prints a failure as "title: text" and tells whether an X or Wayland display is named for a box.
 */
#include "app/failure_report.h"

#include "runtime/log_text.h"

#include <cstdlib>
#include <cstring>

namespace dovrel {

void print_failure(const std::string& title, const std::string& text) {
    print_error_output(title + ": " + text);
}

bool has_display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // These platforms show no windows, so a box would never be seen.
    if (platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace dovrel
