#pragma once
// Every action type the rule editor offers, registered under its type code.

#include "rules/action_registry.h"

namespace dovrel::rules {

// sql, sop, delay, mark, goto, expr, http, exec, rcpt, store, sendmail.
void register_standard_actions(ActionRegistry& registry);

} // namespace dovrel::rules
