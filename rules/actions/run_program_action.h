#pragma once
// Run program: the command line read as a list of words, the first the program (looked up along
// PATH when it has no directory part), the others its arguments. No shell is involved.

#include "rules/action_registry.h"
#include "rules/rule_variables.h"
#include "runtime/log_sink.h"

#include <string>
#include <vector>

namespace dovrel::rules {

// The words of a command line: backslashes kept, the line read as a Tcl list, references in each
// word substituted (a value with blanks stays one word).
Result<std::vector<std::string>> command_words(const std::string& cmdline, const RuleVariables& variables,
                                               const LogFn& log);

// The program a word names: an executable file (a name with "/" as it is, else along PATH); empty
// when there is none.
std::string find_program(const std::string& word);

ActionResult process_exec(ActionCall& call);

} // namespace dovrel::rules
