#pragma once
// A text the driver reports about a connected handle (SQLGetInfo: SQL_DBMS_NAME, SQL_SERVER_NAME, ...).

#include <sql.h>

#include <string>

namespace dovrel::odbc {

// The text, or empty when the driver has none.
std::string connection_info(SQLHDBC handle, SQLUSMALLINT type);

} // namespace dovrel::odbc
