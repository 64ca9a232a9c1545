/*
 * Chooses the SQL types a parameter is offered to the driver as, and builds the bytes bound for
 * it. bind_candidates returns a list the caller tries in order, and make_param_buffer lays out the
 * terminated data, indicator and column size for the C type the caller picked.
 */
#include "odbc/param_binding.h"

#include "runtime/text.h"

#include <sql.h>

namespace dovrel::odbc {

namespace {
constexpr int k_wvarchar = -9;
constexpr int k_wlongvarchar = -10;
constexpr int k_varchar = 12;
constexpr int k_longvarchar = -1;
constexpr size_t k_long_threshold = 255;
} // namespace

std::vector<BindCandidate> bind_candidates(const ParamTypeSpec& declared, const DescribedParam& described,
                                           std::string_view value) {
    // A declared type keeps its declared scale and precision; otherwise the described type brings
    // the driver's digits and size, with the size narrowed to int.
    BindCandidate first{0, declared.scale, declared.precision};
    if (declared.given) {
        first.sql_type = declared.type;
    } else {
        first = {described.sql_type, described.digits, static_cast<int>(described.size)};
    }
    if (first.sql_type == k_wvarchar) return {first, {k_varchar, first.scale, first.precision}};
    if (first.sql_type == k_wlongvarchar) return {first, {k_longvarchar, first.scale, first.precision}};
    // Any other known type is offered alone; 0 means neither the declaration nor the description
    // gave one.
    if (first.sql_type != 0) return {first};
    // The wide limit counts UTF-16 units and the narrow one UTF-8 bytes: 200 two-byte characters
    // give WVARCHAR, but LONGVARCHAR for their 400 bytes.
    const int wide = utf16_length(value) > k_long_threshold ? k_wlongvarchar : k_wvarchar;
    const int narrow = value.size() > k_long_threshold ? k_longvarchar : k_varchar;
    return {{wide, 0, 0}, {narrow, 0, 0}};
}

ParamBuffer make_param_buffer(CType type, const std::optional<std::string>& value, int precision) {
    ParamBuffer out;
    const std::string_view data = value ? std::string_view(*value) : std::string_view();
    std::uint64_t length = 0;
    switch (type) {
    case CType::wide: {
        const std::u16string units = utf8_to_utf16(data);
        length = units.size();
        out.bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
        // Two NULs end the UTF-16 data, and the indicator counts bytes without them.
        out.bytes.append(2, '\0');
        out.indicator = static_cast<std::int64_t>(units.size() * sizeof(char16_t));
        break;
    }
    case CType::character:
        length = data.size();
        out.bytes.assign(data);
        out.bytes.append(1, '\0');
        out.indicator = static_cast<std::int64_t>(data.size());
        break;
    case CType::binary:
        length = data.size();
        out.bytes.assign(data);
        out.indicator = static_cast<std::int64_t>(data.size());
        break;
    }
    // For NULL the terminator bytes stay in place; only the indicator carries SQL_NULL_DATA.
    if (!value) out.indicator = SQL_NULL_DATA;
    out.column_size = precision > 0 ? static_cast<std::uint64_t>(precision) : length;
    // An empty value with no precision would give column size 0, so it is raised to 1.
    if (out.column_size == 0) out.column_size = 1;
    return out;
}

} // namespace dovrel::odbc
