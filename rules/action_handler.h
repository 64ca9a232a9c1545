#pragma once
// The contract between the run engine and the action types. A handler gets the action's record,
// the run's variables (which it may change in place) and the position of the following step, and
// returns one of the outcomes below or an error text (logged as an action error and stored in the
// run's ERROR variable; the run goes on with the next step).
//
// A handler that answers Continued has taken over the run: it has scheduled the run's next step
// itself through RuleEngine::schedule_step / schedule_step_after (Sleep, Go To, HTTP query on its
// reply), or ended the run by scheduling nothing.

#include "rules/action_record.h"
#include "rules/rule_variables.h"
#include "runtime/result.h"

#include <functional>

namespace dovrel::rules {

class RuleEngine;

enum class ActionOutcome { Skipped = 0, Done = 1, Continued = 1234 };
using ActionResult = Result<ActionOutcome>;

struct ActionCall {
    RuleEngine& engine;          // log, push_sms, scheduling, interpreters, database, port settings
    const ActionRecord& action;  // the record; its parameters keyed "edit:..."
    RuleVariables& variables;    // the run's variables
    int next_position;           // where the run goes on after this action
};

using ActionHandler = std::function<ActionResult(ActionCall&)>;

} // namespace dovrel::rules
