#pragma once
// The panel's status line for the selected port: whether its service runs and which rules it uses
// compared with the rules being edited.

#include <QString>

#include <optional>

namespace dovrel::panel {

struct StatusFacts {
    bool running = false;
    std::optional<QString> last_file_name;  // LastFileName of the port key
    std::optional<QString> last_file_mtime; // LastFileMTime
    bool active_rule_file_exists = false;
    QString edited_file;                    // "" while "Untitled"
    std::optional<qint64> edited_mtime;     // of the edited file on disk
    bool unsaved = false;
};

struct StatusLine {
    QString text;
    bool install_enabled = false;
    bool start_possible = true;             // false: never installed, Start stays disabled
    QString other_file;                     // the file the link opens ("" = the link is off)
};

StatusLine status_line(const StatusFacts& facts);

} // namespace dovrel::panel
