#pragma once
// Store message: one line appended to a text file, or one new numbered file per message when the
// file name holds "?".

#include "rules/action_registry.h"
#include "rules/rule_variables.h"
#include "runtime/log_sink.h"

#include <map>
#include <string>

namespace dovrel::rules {

// The file name with its references substituted (double quotes doubled). A substituted value that
// holds a path separator, "..", NUL, or that would make the name absolute is refused: a message
// must not choose where the file goes.
Result<std::string> substitute_file_name(const std::string& name, const RuleVariables& variables, const LogFn& log);

// storecash: per numbered-file pattern (absolute), the last name produced from it.
using NumberedFileMemory = std::map<std::string, std::string>;

// The next name of a numbered-file pattern (absolute, holding "?"), remembered in memory.
std::string next_numbered_file(const std::string& pattern, NumberedFileMemory& memory);

// Appends record and CR LF to path (parent folders created), in the encoding: "ansi" for the
// system's, else an encoding name.
Status append_record(const std::string& path, const std::string& record, const std::string& encoding);

ActionResult process_store(ActionCall& call);

} // namespace dovrel::rules
