#pragma once
// A rule file's connection string "file:<path>" names a database file instead of an ODBC source.
// The path is taken relative to the folder of the rule file the editor last installed; SQLite files
// map to the SQLite ODBC driver.

#include "runtime/result.h"

#include <optional>
#include <string>

namespace dovrel::rules {

struct FileConnection {
    std::string path;        // the normalised absolute path ("Using file ...")
    std::string connection;  // the connection string now in force ("Mapped to ODBC: ...")
};

// Nothing when the connection string is no "file:" string (the prefix compared with case).
// An error for file types that have no driver here (.mdb, .xls).
std::optional<Result<FileConnection>> resolve_file_connection(const std::string& connection,
                                                              const std::string& last_file);

} // namespace dovrel::rules
