#pragma once
// The plain records file of dovrel-rulefile: one action per line, as a Tcl list
//     <type code> {<key> <value> ...}
// with keys without "edit:" (for example: sql {query {INSERT ...}}). Keys not given keep the type's
// defaults; a multi-line key (query, msg, body) takes its value's lines ("\n" inside a list element
// is a line feed). Empty lines and lines starting with "#" are skipped.

#include "rules/action_record.h"
#include "runtime/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::tools {

// One line to a record; the error names what is wrong with it.
Result<rules::ActionRecord> record_from_line(std::string_view line);

// Every record of a records file's text; the first bad line is the error ("line <n>: ...").
Result<std::vector<rules::ActionRecord>> records_from_text(std::string_view text);

} // namespace dovrel::tools
