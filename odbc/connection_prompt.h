#pragma once
// The connection dialog behind "?" as a connection string. The editor supplies a dialog; a thread
// without one (the service's DB thread) cannot prompt, and "?" then fails to connect.

#include <optional>
#include <string>

namespace dovrel::odbc {

class Environment;

// Dialog modes: none, complete (the default of the editor's prompt), all (the default for "?"), required.
enum class PromptMode { none = 0, complete = 1, all = 2, required = 3 };

class ConnectionPrompt {
public:
    virtual ~ConnectionPrompt() = default;
    // The connection string the user built (drivers and data sources come from env), or nothing
    // when the user cancelled.
    virtual std::optional<std::string> ask(PromptMode mode, const Environment& env) = 0;
};

} // namespace dovrel::odbc
