#pragma once
// Tweak variable: prefix, substring and regular-expression replacement, upper and lower case.

#include "rules/action_registry.h"

#include <string>

namespace dovrel::rules {

// The new value of a variable by the operation type; an invalid regular expression is the error.
Result<std::string> tweak_value(const std::string& value, const std::string& twtype, const std::string& pattern,
                                const std::string& replacement);

ActionResult process_sop(ActionCall& call);

} // namespace dovrel::rules
