#include "service/hosts/display_reach.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace dovrel::service {

namespace {

// A variable set to the empty text names nothing, for Qt as for us.
const char* nonempty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The platforms Qt would try in turn: QT_QPA_PLATFORM's list ("wayland;xcb", each maybe with
// ":options"); else X, and Wayland where WAYLAND_DISPLAY names one (Qt takes it first in a Wayland
// session). Either one that can start is enough here: where Qt's choice differs, its start decides.
std::vector<std::string> platforms_to_try() {
    const char* asked = nonempty_env("QT_QPA_PLATFORM");
    if (!asked) {
        if (nonempty_env("WAYLAND_DISPLAY")) return {"xcb", "wayland"};
        return {"xcb"};
    }
    std::vector<std::string> names;
    std::string_view rest(asked);
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        names.emplace_back(entry.substr(0, entry.find(':')));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return names;
}

std::optional<std::string> x_display_problem() {
    const char* display = nonempty_env("DISPLAY");
    if (!display) return std::string("the platform \"xcb\" cannot start: DISPLAY is not set");
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    std::optional<std::string> problem;
    // libxcb checks the screen number itself where it is new enough; older ones connect anyway.
    const int error = xcb_connection_has_error(connection);
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN ||
        (error == 0 && screen >= xcb_setup_roots_length(xcb_get_setup(connection)))) {
        problem = "the display \"" + std::string(display) + "\" has no screen " + std::to_string(screen);
    } else if (error != 0) {
        problem = "cannot connect to the display \"" + std::string(display) + "\"";
    }
    xcb_disconnect(connection);
    return problem;
}

// The compositor's socket as libwayland finds it: an absolute WAYLAND_DISPLAY, else that name (by
// default wayland-0) in XDG_RUNTIME_DIR.
std::optional<std::string> wayland_display_problem() {
    const char* name = nonempty_env("WAYLAND_DISPLAY");
    const std::string display = name ? name : "wayland-0";
    const char* runtime = nonempty_env("XDG_RUNTIME_DIR");
    const std::string why = "cannot connect to the Wayland display \"" + display + "\"";
    if (display.front() != '/' && !runtime) return why + ": XDG_RUNTIME_DIR is not set";
    const std::string path = display.front() == '/' ? display : std::string(runtime) + "/" + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return why;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) ::close(fd);
    if (connected) return std::nullopt;
    return why;
}

} // namespace

void choose_display_platform() {
    if (nonempty_env("QT_QPA_PLATFORM") || nonempty_env("DISPLAY")) return;
    // Without an X display Qt's default (X) cannot start: Wayland is the only display there is.
    setenv("QT_QPA_PLATFORM", nonempty_env("WAYLAND_DISPLAY") ? "wayland" : "offscreen", 1);
}

std::string display_platform_name() {
    if (const char* asked = nonempty_env("QT_QPA_PLATFORM")) return asked;
    std::string names;
    for (const std::string& platform : platforms_to_try()) names += (names.empty() ? "" : ";") + platform;
    return names;
}

std::optional<std::string> display_problem() {
    std::optional<std::string> first;
    for (const std::string& platform : platforms_to_try()) {
        std::optional<std::string> problem;
        if (platform == "xcb") {
            problem = x_display_problem();
        } else if (platform == "wayland" || platform == "wayland-egl") {
            problem = wayland_display_problem();
        }
        if (!problem) return std::nullopt;  // Qt takes the first that starts
        if (!first) first = problem;
    }
    return first;
}

} // namespace dovrel::service
