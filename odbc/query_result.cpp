/*
 * Renders column values and whole results as Tcl list text, and maps binary data to and from the
 * Tcl form in which each character carries one byte.
 */
#include "odbc/query_result.h"

#include "runtime/tcl_values.h"
#include "runtime/text.h"

namespace dovrel::odbc {

std::string Value::text(std::string_view null_text) const {
    if (null) return std::string(null_text);
    return binary ? text_from_bytes(data) : data;
}

std::string QueryResult::row_list(const Row& row, std::string_view null_text) {
    std::vector<std::string> values;
    values.reserve(row.size());
    for (const Value& value : row) values.push_back(value.text(null_text));
    return tcl::merge_list(values);
}

std::string QueryResult::to_list(std::string_view null_text) const {
    // A statement without a result set yields its row count, such as "3", while an empty result
    // set yields an empty list.
    if (!has_rows) return std::to_string(row_count);
    std::vector<std::string> elements;
    elements.reserve(rows.size());
    for (const Row& row : rows) {
        // One-column rows go in bare, so a one-column query gives a flat list of values.
        elements.push_back(row.size() == 1 ? row.front().text(null_text) : row_list(row, null_text));
    }
    return tcl::merge_list(elements);
}

std::string bytes_from_text(std::string_view text) {
    std::string bytes;
    // Characters above U+00FF keep only their low byte: U+0141 becomes byte 0x41.
    for (char16_t unit : utf8_to_utf16(text)) bytes.push_back(static_cast<char>(unit & 0xFF));
    return bytes;
}

std::string text_from_bytes(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    // Goes through unsigned char, so byte 0xE9 becomes U+00E9 rather than a negative value.
    for (char byte : bytes) units.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    return utf16_to_utf8(units);
}

} // namespace dovrel::odbc
