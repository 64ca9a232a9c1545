#pragma once
// Per-user autostart entries, in place of the Run values "dovrel.COM<n>": one XDG autostart file
// per entry, $XDG_CONFIG_HOME/autostart/<name in lower case>.desktop, which the desktop session starts
// at login. The entry's name (as written) is kept in the file's X-Dovrel-Name key; names compare
// without regard to case. The command line is an argument vector, written as the Exec key quotes it.

#include "runtime/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::platform {

// The Exec value of an argument vector (every word quoted; "%" doubled), and back.
Result<std::string> desktop_exec_value(const std::vector<std::string>& command_line);
Result<std::vector<std::string>> parse_desktop_exec_value(std::string_view exec);

class Autostart {
public:
    // $XDG_CONFIG_HOME/autostart by default.
    explicit Autostart(std::string dir = {});

    bool exists(std::string_view name) const;
    Result<std::vector<std::string>> read(std::string_view name) const;
    Status write(std::string_view name, const std::vector<std::string>& command_line) const;
    // Removing an entry that is not there is no error.
    Status remove(std::string_view name) const;
    // Names of our entries that match the glob pattern (case-sensitive: "dovrel.*"), sorted.
    std::vector<std::string> names(std::string_view pattern) const;

private:
    Result<std::string> file_of(std::string_view name) const;
    std::string m_dir;
};

} // namespace dovrel::platform
