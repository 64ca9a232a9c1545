#pragma once
// SQL type names and codes, the C type each SQL type is exchanged as, and the parsing of a
// parameter type specification ("WVARCHAR", "input INTEGER", "DECIMAL 2 10", "-9").

#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::odbc {

// C types of parameter buffers and column reads (codes of the ODBC standard).
enum class CType : short { character = 1, wide = -8, binary = -2 };

// The code of an SQL type name (any case); an unknown name fails naming the key.
Result<int> sql_type_code(std::string_view name);

// How values of an SQL type code travel between the program and the driver.
CType c_type_of(int sql_type);

// Bytes a C type's terminator takes (1 for CHAR, 2 for WCHAR, 0 for BINARY).
int terminator_bytes(CType type);

// One parameter's type as the caller asked for it; type 0 means "let the driver or the value decide".
struct ParamTypeSpec {
    int type = 0;
    int scale = 0;      // decimal digits of SQLBindParameter
    int precision = 0;  // column size of SQLBindParameter
    bool given = false; // false for an empty specification
};

// Parses "?direction? type ?scale? ?precision?" (a Tcl list). Only input parameters are supported.
Result<ParamTypeSpec> parse_param_type(std::string_view declared);

// The error text for a key that a lookup table lacks.
std::string unknown_key_error(std::string_view key);

} // namespace dovrel::odbc
