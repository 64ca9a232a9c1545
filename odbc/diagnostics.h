#pragma once
// ODBC diagnostic records and the one text every caller shows of them:
// "<SQLSTATE>/<native error>: <message>" lines joined by line feeds.

#include <sql.h>

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::odbc {

struct DiagRecord {
    std::string sqlstate;
    int native_error = 0;
    std::string message;
};

// Every record of a handle, in record order.
std::vector<DiagRecord> read_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

std::string diagnostics_text(const std::vector<DiagRecord>& records);

// The text for a failed call: the handle's diagnostics, or, when the driver left none,
// "<function> failed (return code <rc>)" so that a failure never has an empty text.
std::string failure_text(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view function, SQLRETURN rc);

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

} // namespace dovrel::odbc
