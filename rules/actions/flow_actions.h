#pragma once
// The actions that steer a run: Mark, Go To Mark, Sleep (Delay) and Assign (Expr to Var).

#include "rules/action_registry.h"

namespace dovrel::rules {

ActionResult process_mark(ActionCall& call);
ActionResult process_goto(ActionCall& call);
ActionResult process_delay(ActionCall& call);
ActionResult process_expr(ActionCall& call);

// Adds the four handlers above under their type codes.
void register_flow_actions(ActionRegistry& registry);

} // namespace dovrel::rules
