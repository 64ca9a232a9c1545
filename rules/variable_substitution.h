#pragma once
// References to rule variables in action fields: "[%" name "%]", the name one or more characters
// none of which is "%". References are replaced left to right; values are not scanned again.

#include "rules/rule_variables.h"
#include "runtime/log_sink.h"
#include "runtime/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace dovrel::rules {

// One reference found in a text: its byte range and the name inside.
struct VariableReference {
    size_t begin = 0;
    size_t end = 0;  // one past "%]"
    std::string_view name;
};

// Calls visit for every reference, left to right, non-overlapping.
void for_each_reference(std::string_view text, const std::function<void(const VariableReference&)>& visit);

// quotequotes: doubles every double quote (noq false), or leaves the value unchanged.
std::string quote_quotes(std::string_view value, bool noq = false);

// varsubst: the text with every reference replaced by its value (double quotes doubled unless noq).
// An undefined name logs ACTION-ERROR "Undefined variable: [%name%]" and fails with the same text.
Result<std::string> varsubst(std::string_view text, bool noq, const RuleVariables& variables, const LogFn& log);

} // namespace dovrel::rules
