#pragma once
// The ODBC connection string that the connection prompt builds from the user's choices.

#include <string>
#include <utility>
#include <vector>

namespace dovrel::editor {

struct ConnectionChoice {
    bool use_data_source = false;
    std::string data_source; // DSN=
    std::string driver;      // DRIVER={...}
    std::vector<std::pair<std::string, std::string>> attributes; // keyword, value; empty values left out
};

// "DSN=x;UID=u" or "DRIVER={d};DATABASE=..."; a value holding ";", "{", "}" or surrounding blanks is
// braced, with "}" doubled, so that it cannot add keywords of its own.
std::string build_connection_string(const ConnectionChoice& choice);

// The string with the value of every PWD/PASSWORD keyword replaced by "*****", for showing.
std::string masked_connection_string(const std::string& connection);

// The string to keep for connecting again, from the string sent and the driver's completion of it.
// Some drivers complete "DRIVER={SQLite3};DATABASE=x" to "DSN=;Database=x;..." without the driver,
// which the driver manager then looks up as a data source of no name and fails (IM002): such a
// completion gets the sent string's DRIVER (or DSN) in place of its empty DSN.
std::string reconnectable_connection_string(const std::string& sent, const std::string& completed);

} // namespace dovrel::editor
