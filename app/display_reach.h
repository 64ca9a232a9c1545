#pragma once
// Qt ends the process by abort when the platform it is to start cannot start (a display that cannot
// be reached, a screen the display does not have), and its connect to an X display that accepts and
// never answers waits for ever. A window process asks first, within a time limit, so that it can say
// why and end with an exit code.
//
// What the Qt application would start is read as Qt reads it: the platform from "-platform" on the
// command line, else QT_QPA_PLATFORM; the X display from "-display", else DISPLAY.

#include <chrono>
#include <optional>
#include <string>

namespace dovrel {

// How long a display has to answer before the start gives up on it.
inline constexpr std::chrono::seconds kDisplayAnswerLimit{10};

// With no platform asked for and no X display: Wayland where WAYLAND_DISPLAY names one (Qt's default,
// X, cannot start); else, for a process that also serves without windows, Qt's offscreen platform.
void choose_display_platform(int argc, char** argv, bool serves_without_display);

// The platform (or list of them) that the Qt application about to start would try, for messages.
std::string display_platform_name(int argc, char** argv);

// Why the platform that the Qt application about to start would use cannot start, as one line of
// text that names the display, screen or platform; nothing when it can start, or when it is one
// that is not asked about here (Qt's own start then decides). A display that does not answer within
// `limit` cannot start. A SIGTERM ends the process while this waits (app/bounded_check.h).
std::optional<std::string> display_problem(int argc, char** argv, std::chrono::milliseconds limit);

} // namespace dovrel
