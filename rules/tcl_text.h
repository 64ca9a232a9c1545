#pragma once
// Text operations the rules apply the way Tcl's string commands do: trimming with Tcl's default
// white-space set, lower-casing, and lengths and ranges counted in characters.

#include "runtime/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dovrel::rules {

// string trim / trimright with Tcl's default set (ASCII white space, NUL, and Unicode spaces).
std::string tcl_trim(std::string_view text);
std::string tcl_trim_right(std::string_view text);
// string tolower (Unicode simple case mapping, as Tcl_UtfToLower).
std::string tcl_lower(std::string_view text);
// Number of characters.
size_t char_length(std::string_view text);
// The first count characters.
std::string char_prefix(std::string_view text, size_t count);

// A boolean / wide integer as Tcl reads one (surrounding white space allowed for integers). These
// need no interpreter, so they are cheap enough for every step of a run.
Result<bool> tcl_boolean(std::string_view text);
Result<std::int64_t> tcl_wide_int(std::string_view text);

// cutstr: a value of fewer than limit characters unchanged; else its first limit + 1 characters,
// then "...[" and the number of characters left out and " more chars]".
std::string cutstr(std::string_view value, size_t limit = 100);

} // namespace dovrel::rules
