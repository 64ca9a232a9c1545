#pragma once
// Connection attributes by name (readonly, autocommit, logintimeout, transactionisolationlevel, ...),
// with their value names, and the rule that turns a value word into the integer the driver gets.

#include "runtime/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::odbc {

struct AttributeInfo {
    std::string_view name;
    int code;
    std::vector<std::pair<std::string_view, long>> values; // empty: a plain number
};

// The attribute of a name; an unknown name fails naming the key.
Result<const AttributeInfo*> find_attribute(std::string_view name);

// A boolean word becomes 1 or 0; an attribute with value names then needs one of its names
// (numbers are refused), other attributes need an integer.
Result<long> attribute_value(const AttributeInfo& attribute, std::string_view value);

// The number read back, as its first value name when it has one.
std::string attribute_text(const AttributeInfo& attribute, long value);

} // namespace dovrel::odbc
