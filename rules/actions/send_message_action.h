#pragma once
// Send message: an SMS request to the COMM thread for every number among the targets.

#include "rules/action_registry.h"

#include <string>

namespace dovrel::rules {

ActionResult process_rcpt(ActionCall& call);

} // namespace dovrel::rules
