#pragma once
// Qt ends the process by abort when the X display it is to open cannot be reached. A window process
// asks first, so that it can say why and end with an exit code.

#include <optional>
#include <string>

namespace dovrel::service {

// The X display that the Qt application about to start would open and cannot reach; nothing when
// it can be reached, or when the application opens no X display (another platform, or no DISPLAY).
std::optional<std::string> unreachable_x_display();

} // namespace dovrel::service
