/*
 * Reads one SQLGetInfo text for a connected handle. On failure it returns an empty string; text is
 * capped by a 4096-byte buffer.
 */
#include "odbc/connection_info.h"

#include <sqlext.h>

namespace dovrel::odbc {

std::string connection_info(SQLHDBC handle, SQLUSMALLINT type) {
    char buffer[4096] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(handle, type, buffer, sizeof buffer, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return {};
    return std::string(buffer);
}

} // namespace dovrel::odbc
