/*
 * Maps SQL type names to ODBC type codes through a fixed table, sorts each code into character,
 * wide or binary exchange, and parses a parameter's declared type list into a ParamTypeSpec.
 * parse_param_type looks names up through sql_type_code, and c_type_of with terminator_bytes
 * decide how buffers for parameters and column reads are sized.
 */
#include "odbc/sql_types.h"

#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <array>
#include <utility>

namespace dovrel::odbc {

namespace {

// Searched linearly by exact match; names are uppercase, so lookups uppercase their input first.
constexpr std::array<std::pair<std::string_view, int>, 23> k_type_names{{
    {"CHAR", 1},       {"NUMERIC", 2},     {"DECIMAL", 3},   {"INTEGER", 4},   {"SMALLINT", 5},
    {"FLOAT", 6},      {"REAL", 7},        {"DOUBLE", 8},    {"DATE", 91},     {"TIME", 92},
    {"TIMESTAMP", 93}, {"VARCHAR", 12},    {"LONGVARCHAR", -1}, {"BINARY", -2}, {"WVARCHAR", -9},
    {"DB2V9_XML", -370}, {"VARBINARY", -3}, {"LONGVARBINARY", -4}, {"BIGINT", -5}, {"TINYINT", -6},
    {"BIT", -7},       {"WCHAR", -8},      {"WLONGVARCHAR", -10},
}};

} // namespace

std::string unknown_key_error(std::string_view key) {
    return "key \"" + std::string(key) + "\" not known in dictionary";
}

Result<int> sql_type_code(std::string_view name) {
    const std::string upper = ascii_upper(name);
    for (const auto& [type_name, code] : k_type_names) {
        if (type_name == upper) return code;
    }
    // The error names the uppercased key, e.g. "varchar2" reports key "VARCHAR2".
    return make_error(unknown_key_error(upper));
}

CType c_type_of(int sql_type) {
    switch (sql_type) {
    case -8: case -9: case -10:
        return CType::wide;
    case -2: case -3: case -4: case -370:
        return CType::binary;
    // Every code not listed above, unknown ones included, travels as character text.
    default:
        return CType::character;
    }
}

int terminator_bytes(CType type) {
    switch (type) {
    case CType::character: return 1;
    case CType::wide: return 2;
    case CType::binary: return 0;
    }
    // Reached only if type holds a value outside the three enumerators.
    return 0;
}

Result<ParamTypeSpec> parse_param_type(std::string_view declared) {
    auto words = tcl::split_list(declared);
    if (!words) return make_error(words.error());
    std::vector<std::string>& w = *words;
    ParamTypeSpec out;
    // An empty list gives type 0 with given false, so the caller lets the driver decide.
    if (w.empty()) return out;
    const std::string first = ascii_lower(w.front());
    if (first == "input") {
        w.erase(w.begin());
    } else if (first == "inputoutput" || first == "output") {
        return make_error("output parameters are not supported");
    }
    if (w.empty()) return out;
    out.given = true;
    // A word that parses as an integer is taken as the code itself, e.g. "-9"; any other word must
    // be a type name.
    if (auto number = tcl::get_int(w[0])) {
        out.type = *number;
    } else {
        auto code = sql_type_code(w[0]);
        if (!code) return make_error(code.error());
        out.type = *code;
    }
    const auto number_at = [&](size_t i, int& target) -> Status {
        if (w.size() <= i) return ok_status();
        auto n = tcl::get_int(w[i]);
        if (!n) return make_error(n.error());
        target = *n;
        return ok_status();
    };
    // "DECIMAL 2 10" gives type 3, scale 2, precision 10; missing trailing numbers stay 0 and
    // words past the third are ignored.
    if (auto s = number_at(1, out.scale); !s) return make_error(s.error());
    if (auto s = number_at(2, out.precision); !s) return make_error(s.error());
    return out;
}

} // namespace dovrel::odbc
