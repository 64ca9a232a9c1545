/*
 * Maps connection-attribute names to the integer codes passed to the driver, and converts values
 * in both directions. find_attribute looks up a name in one fixed table. attribute_value turns a
 * caller's word into the number to set. attribute_text turns a number read back from the driver
 * into a value name when the entry has one.
 */
#include "odbc/attributes.h"

#include "odbc/sql_types.h"
#include "runtime/tcl_values.h"

#include <array>

namespace dovrel::odbc {

namespace {

// Two spellings can share one code, such as logintimeout and login_timeout. Each spelling carries
// its own value names, so text read back uses the spelling the caller looked up.
const std::array<AttributeInfo, 14>& table() {
    static const std::array<AttributeInfo, 14> attributes{{
        {"readonly", 101, {}},
        {"autocommit", 102, {}},
        {"logintimeout", 103, {}},
        {"login_timeout", 103, {}},
        {"transactionisolationlevel", 108,
         {{"readuncommitted", 1}, {"readcommitted", 2}, {"repeatableread", 4}, {"serializable", 8}}},
        {"transaction_isolation_level", 108,
         {{"read_uncommitted", 1}, {"read_committed", 2}, {"repeatable_read", 4}, {"serializable", 8}}},
        {"cursors", 110, {{"auto", 0}, {"odbc", 1}, {"driver", 2}}},
        {"timeout", 0, {}},
        {"maxrows", 1, {}},
        {"noscan", 2, {}},
        {"maxlength", 3, {}},
        {"cursortype", 6, {{"forwardonly", 0}, {"keyset", 1}, {"dynamic", 2}, {"static", 3}}},
        {"concurrency", 7, {{"readonly", 1}, {"lock", 2}, {"rowver", 3}, {"values", 4}}},
        {"scrollable", -1, {}},
    }};
    return attributes;
}

// Only words count as booleans here: a number such as a time-out of 30 stays a number.
std::string boolean_word(std::string_view value) {
    // Integer text is left alone, so "30" stays "30". A word that is not an integer but reads as a
    // boolean becomes "1" or "0".
    if (!tcl::get_wide_int(value)) {
        if (auto flag = tcl::get_boolean(value)) return *flag ? std::string("1") : std::string("0");
    }
    return std::string(value);
}

} // namespace

Result<const AttributeInfo*> find_attribute(std::string_view name) {
    for (const AttributeInfo& attribute : table()) {
        // Linear scan; each name appears once in the table, so the first match is the only one.
        if (attribute.name == name) return &attribute;
    }
    return make_error(unknown_key_error(name));
}

Result<long> attribute_value(const AttributeInfo& attribute, std::string_view value) {
    const std::string word = boolean_word(value);
    // With value names, only a name is accepted. Example: "serializable" gives 8, but "8" finds no
    // name and fails, naming "8".
    if (!attribute.values.empty()) {
        for (const auto& [name, code] : attribute.values) {
            if (name == word) return code;
        }
        return make_error(unknown_key_error(word));
    }
    // Without value names, "yes" has already become "1" here and gives 1; a non-integer word fails
    // with the integer parser's error.
    auto number = tcl::get_wide_int(word);
    if (!number) return make_error(number.error());
    return static_cast<long>(*number);
}

std::string attribute_text(const AttributeInfo& attribute, long value) {
    // Example: cursors with 1 gives "odbc"; a value with no name, such as 5, gives "5".
    for (const auto& [name, code] : attribute.values) {
        if (code == value) return std::string(name);
    }
    return std::to_string(value);
}

} // namespace dovrel::odbc
