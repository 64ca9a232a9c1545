#pragma once
// A fast reading of the commonest Tcl lists: no backslash, no double quote, no NUL byte; elements
// are bare words or braced words. Anything else (and every malformed list) is left to libtcl, so
// the elements always equal libtcl's. Rule files are thousands of such lists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::tcl {

// The elements of a plain list; nothing when the text is not a plain, well-formed list.
std::optional<std::vector<std::string>> split_plain_list(std::string_view list);

} // namespace dovrel::tcl
