#include "service/hosts/display_reach.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace dovrel::service {

std::optional<std::string> unreachable_x_display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Where the platform is left to Qt, a Wayland session may be its choice.
    const bool x_platform = platform ? std::string_view(platform) == "xcb" : !(wayland && *wayland);
    const char* display = std::getenv("DISPLAY");
    if (!x_platform || !display || !*display) return std::nullopt;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (!failed) return std::nullopt;
    return std::string(display);
}

} // namespace dovrel::service
