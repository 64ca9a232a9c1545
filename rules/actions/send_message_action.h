#pragma once
// Send message: an SMS request to the COMM thread for every number among the targets.

#include "rules/action_registry.h"

#include <string>

namespace dovrel::rules {

// "+" followed by digits, or digits only.
bool is_phone_number(std::string_view target);

ActionResult process_rcpt(ActionCall& call);

} // namespace dovrel::rules
