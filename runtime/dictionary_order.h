#pragma once
// Tcl's "lsort -dictionary" order: letters compared without regard to case (case only breaks ties,
// upper before lower), runs of digits compared as numbers (more leading zeros sorts later, as a tie
// breaker). Characters are compared through libtcl's Unicode case tables.

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::tcl {

// Negative, zero or positive, as Tcl's comparison returns.
int dictionary_compare(std::string_view left, std::string_view right);

// A stable sort in that order (lsort is a merge sort).
void dictionary_sort(std::vector<std::string>& names);

} // namespace dovrel::tcl
