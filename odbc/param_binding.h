#pragma once
// The choice of SQL types a parameter is offered to the driver as, and the bytes it is sent in.
// Pure: no ODBC calls, so the rules (255 threshold, wide-to-narrow fallbacks) are tested alone.

#include "odbc/sql_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::odbc {

// What SQLDescribeParam said of a marker (all 0 when the driver cannot tell or the statement is direct).
struct DescribedParam {
    int sql_type = 0;
    std::uint64_t size = 0;
    int digits = 0;
};

struct BindCandidate {
    int sql_type = 0;
    int scale = 0;
    int precision = 0;
    bool operator==(const BindCandidate&) const = default;
};

// The types to try in order: the given or described type with its narrow twin for WVARCHAR and
// WLONGVARCHAR; for an unknown type WVARCHAR (WLONGVARCHAR past 255 UTF-16 units) then VARCHAR
// (LONGVARCHAR past 255 bytes).
std::vector<BindCandidate> bind_candidates(const ParamTypeSpec& declared, const DescribedParam& described,
                                           std::string_view value);

// A parameter's value as the driver reads it. value is UTF-8 text for CHAR and WCHAR, raw bytes for BINARY.
struct ParamBuffer {
    std::string bytes;          // the data followed by the C type's terminator
    std::int64_t indicator = 0; // byte length of the data, or SQL_NULL_DATA
    std::uint64_t column_size = 1;
};

// precision 0 takes the value's own length (UTF-16 units for wide data, bytes otherwise), at least 1.
ParamBuffer make_param_buffer(CType type, const std::optional<std::string>& value, int precision);

} // namespace dovrel::odbc
