#pragma once
// Values read from a result and the two shapes of a statement's result: rows, or a row count.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::odbc {

// One column value: UTF-8 text, or raw bytes for binary columns; null for SQL NULL.
struct Value {
    bool null = false;
    bool binary = false;
    std::string data;

    // The value as text: null_text for NULL, binary bytes as the characters U+0000..U+00FF.
    std::string text(std::string_view null_text = {}) const;
};

using Row = std::vector<Value>;

// A parameter value: UTF-8 text (raw bytes for binary SQL types); nullopt sends SQL NULL.
using ParamValue = std::optional<std::string>;

// A parameter of the direct path: its type specification ("" = by length or as described) and value.
struct Param {
    std::string type;
    ParamValue value;
};

struct QueryResult {
    // true when the statement produced a result set (possibly empty), false for a row count.
    bool has_rows = false;
    size_t column_count = 0;
    std::vector<Row> rows;
    std::int64_t row_count = 0;

    // The result as a Tcl list: one-column rows as bare values, several columns as lists;
    // for a statement without a result set, the row count.
    std::string to_list(std::string_view null_text = {}) const;
    // One row as a Tcl list of its values.
    static std::string row_list(const Row& row, std::string_view null_text = {});
};

// Tcl-side text of binary data (each character's low 8 bits) to bytes, and back.
std::string bytes_from_text(std::string_view text);
std::string text_from_bytes(std::string_view bytes);

} // namespace dovrel::odbc
