#pragma once
// The condition of an action: a simple comparison of one rule variable with a value
// (edit:condvar, edit:matchop, edit:matchval, edit:ignorecase) and an expression (edit:condexpr).

#include "rules/action_record.h"
#include "rules/rule_interpreters.h"
#include "rules/rule_variables.h"
#include "runtime/result.h"

namespace dovrel::rules {

// testmatch: whether the action's condition holds, or an error (unknown operator, missing key,
// an expression whose result is no boolean).
Result<bool> testmatch(const ActionRecord& action, const RuleVariables& variables, RuleInterpreters& interps);

// The comparison part alone: value (left) against match value (right) by the operator text.
Result<bool> compare_by_operator(std::string_view op, const std::string& value, const std::string& match_value,
                                 bool nocase, RuleInterpreters& interps);

} // namespace dovrel::rules
