#include "app/display_reach.h"

#include "app/bounded_check.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace dovrel {

namespace {

// A variable set to the empty text names nothing, for Qt as for us.
const char* nonempty_variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The value after a Qt option of the command line ("-platform xcb", also written "--platform xcb"),
// as Qt's application object and its X platform read them.
const char* qt_option_value(int argc, char** argv, std::string_view option) {
    const char* value = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--")) argument.remove_prefix(1);
        if (argument == option) value = argv[++i];
    }
    return value && *value ? value : nullptr;
}

const char* asked_platform(int argc, char** argv) {
    if (const char* option = qt_option_value(argc, argv, "-platform")) return option;
    return nonempty_variable("QT_QPA_PLATFORM");
}

const char* asked_x_display(int argc, char** argv) {
    if (const char* option = qt_option_value(argc, argv, "-display")) return option;
    return nonempty_variable("DISPLAY");
}

// The platforms Qt would try in turn: the asked one's list ("wayland;xcb", each maybe with
// ":options"); else X, and Wayland where WAYLAND_DISPLAY names one (Qt takes it first in a Wayland
// session). Either one that can start is enough here: where Qt's choice differs, its start decides.
std::vector<std::string> platforms_to_try(int argc, char** argv) {
    const char* asked = asked_platform(argc, argv);
    if (!asked) {
        if (nonempty_variable("WAYLAND_DISPLAY")) return {"xcb", "wayland"};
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

std::optional<std::string> x_display_problem(const char* display, const BoundedCheckNote& note) {
    if (!display) return std::string("the platform \"xcb\" cannot start: DISPLAY is not set");
    const std::string quoted = "\"" + std::string(display) + "\"";
    note("the display " + quoted);
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen);
    std::optional<std::string> problem;
    // libxcb checks the screen number itself where it is new enough; older ones connect anyway.
    const int error = xcb_connection_has_error(connection);
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN ||
        (error == 0 && screen >= xcb_setup_roots_length(xcb_get_setup(connection)))) {
        problem = "the display " + quoted + " has no screen " + std::to_string(screen);
    } else if (error != 0) {
        problem = "cannot connect to the display " + quoted;
    }
    xcb_disconnect(connection);
    return problem;
}

// The compositor's socket as libwayland finds it: an absolute WAYLAND_DISPLAY, else that name (by
// default wayland-0) in XDG_RUNTIME_DIR. Its connect waits while the compositor's queue is full.
std::optional<std::string> wayland_display_problem(const BoundedCheckNote& note) {
    const char* name = nonempty_variable("WAYLAND_DISPLAY");
    const std::string display = name ? name : "wayland-0";
    const char* runtime = nonempty_variable("XDG_RUNTIME_DIR");
    const std::string why = "cannot connect to the Wayland display \"" + display + "\"";
    if (display.front() != '/' && !runtime) return why + ": XDG_RUNTIME_DIR is not set";
    const std::string path = display.front() == '/' ? display : std::string(runtime) + "/" + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return why;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    note("the Wayland display \"" + display + "\"");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) ::close(fd);
    if (connected) return std::nullopt;
    return why;
}

} // namespace

void choose_display_platform(int argc, char** argv, bool serves_without_display) {
    if (asked_platform(argc, argv) || asked_x_display(argc, argv)) return;
    if (nonempty_variable("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    } else if (serves_without_display) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

std::string display_platform_name(int argc, char** argv) {
    if (const char* asked = asked_platform(argc, argv)) return asked;
    std::string names;
    for (const std::string& platform : platforms_to_try(argc, argv)) names += (names.empty() ? "" : ";") + platform;
    return names;
}

std::optional<std::string> display_problem(int argc, char** argv, std::chrono::milliseconds limit) {
    const std::vector<std::string> platforms = platforms_to_try(argc, argv);
    // The command line is read here, before the check's thread starts.
    const char* x_display = asked_x_display(argc, argv);
    const BoundedCheckOutcome outcome = run_bounded_check(
        [platforms, x_display](const BoundedCheckNote& note) -> std::optional<std::string> {
            std::optional<std::string> first;
            for (const std::string& platform : platforms) {
                std::optional<std::string> problem;
                if (platform == "xcb") {
                    problem = x_display_problem(x_display, note);
                } else if (platform == "wayland" || platform == "wayland-egl") {
                    problem = wayland_display_problem(note);
                }
                if (!problem) return std::nullopt;  // Qt takes the first that starts
                if (!first) first = problem;
            }
            return first;
        },
        limit);
    if (!outcome.finished) return outcome.waiting_on + " does not answer";
    return outcome.problem;
}

} // namespace dovrel
