#pragma once
// Qt ends the process by abort when the platform it is to start cannot start (a display that cannot
// be reached, a screen the display does not have). A window process chooses and asks first, so that
// it can say why and end with an exit code.

#include <optional>
#include <string>

namespace dovrel::service {

// Without a display (DISPLAY and WAYLAND_DISPLAY unset or empty) and with no platform asked for in
// QT_QPA_PLATFORM, the application runs on the offscreen platform: the process serves without windows.
// With only a Wayland display it runs on Wayland.
void choose_display_platform();

// The platform (or list of them) that the Qt application about to start would try, for messages.
std::string display_platform_name();

// Why the platform that the Qt application about to start would use cannot start, as one line of
// text that names the display, screen or platform; nothing when it can start, or when it is one
// that is not asked about here (Qt's own start then decides).
std::optional<std::string> display_problem();

} // namespace dovrel::service
