#pragma once
// A connection attempt of the editor's connection prompt, made off the window thread: a database
// host that accepts and stays silent, or drops packets, would otherwise freeze the editor until the
// driver gave up. The attempt is limited by a login time-out; while it runs the windows keep
// painting and, once it takes a moment, a wait window lets the user cancel it.

#include "runtime/result.h"

#include <optional>
#include <string>

class QWidget;

namespace dovrel::editor {

// The login time-out of the prompt's connections, the service's default for its own.
inline constexpr int kPromptLoginTimeoutSeconds = 15;

// Connects with the connection string (login time-out in seconds, 0: the driver's own), reads the
// driver's completed connection string and disconnects again. Nothing when the user cancelled the
// wait; the abandoned attempt then ends on its own within the time-out and is forgotten.
std::optional<Result<std::string>> connect_while_waiting(QWidget* parent, const std::string& connection,
                                                         int login_timeout_seconds);

} // namespace dovrel::editor
