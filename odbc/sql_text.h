#pragma once
// The driver manager's calls take text as SQLCHAR* although they only read it.

#include <sql.h>

#include <string>

namespace dovrel::odbc {

inline SQLCHAR* sql_text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

} // namespace dovrel::odbc
