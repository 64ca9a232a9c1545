/*
 * Handles the flow action types Mark, Go To, Sleep and Assign and registers them. Go To and Sleep
 * answer Continued because they schedule the run's next step themselves through the engine. Mark
 * does nothing, and Assign stores the result of the engine's assignment interpreter in a variable.
 */
#include "rules/actions/flow_actions.h"

#include "rules/rule_engine.h"
#include "rules/variable_substitution.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

namespace dovrel::rules {

ActionResult process_mark(ActionCall&) { return ActionOutcome::Done; }

ActionResult process_goto(ActionCall& call) {
    auto target = varsubst(call.action.param("edit:mark"), true, call.variables, call.engine.log_fn());
    if (!target) return make_error(target.error());
    // The goto's label has variables substituted, while each mark's own label is only trimmed and
    // lower-cased before the comparison; the first matching mark in table order wins.
    const std::string wanted = tcl_lower(tcl_trim(*target));
    const ActionList& actions = call.engine.actions();
    for (size_t k = 0; k < actions.size(); ++k) {
        if (actions[k].type == "mark" && tcl_lower(tcl_trim(actions[k].param("edit:mark"))) == wanted) {
            // The run continues at the mark's own position, and the mark simply answers Done.
            call.engine.schedule_step(call.variables, static_cast<int>(k));
            return ActionOutcome::Continued;
        }
    }
    call.engine.log("ACTION-ERROR", "FATAL: GoTo nowhere, i.e. " + tcl_trim(*target));
    // With no matching mark the run ends, yet the handler still answers Continued, since it has
    // taken over the run by scheduling nothing.
    call.engine.end_run();
    return ActionOutcome::Continued;
}

ActionResult process_delay(ActionCall& call) {
    auto value = varsubst(call.action.param("edit:delay"), true, call.variables, call.engine.log_fn());
    if (!value) return make_error(value.error());
    auto seconds = tcl::get_wide_int(*value);
    // The value must be a non-blank integer after substitution; "abc" gives "Bad delay: abc".
    if (!seconds || tcl_trim(*value).empty()) return make_error("Bad delay: " + *value);
    // Beyond about 24 days a timer cannot wait; such a delay waits that long.
    constexpr long long kMaxSeconds = 2000000;
    // Only values above the bound are capped.
    long long clamped = std::min<long long>(*seconds, kMaxSeconds);
    // The seconds are scaled by the engine's unit per second: a delay of 10 waits 10 * second().
    call.engine.schedule_step_after(call.variables, call.next_position, clamped * call.engine.second());
    return ActionOutcome::Continued;
}

ActionResult process_expr(ActionCall& call) {
    auto interp = call.engine.interpreters().assignment_interp();
    if (!interp) return make_error(interp.error());
    auto value = (*interp)->evaluate(call.action.param("edit:expr"), call.variables);
    if (!value) return make_error(value.error());
    // The variable name is used as written, without substitution.
    call.variables.set(call.action.param("edit:varname"), std::move(*value));
    return ActionOutcome::Done;
}

void register_flow_actions(ActionRegistry& registry) {
    registry.add("mark", process_mark);
    registry.add("goto", process_goto);
    registry.add("delay", process_delay);
    registry.add("expr", process_expr);
}

} // namespace dovrel::rules
