/*
 * Owns the rule thread's Tcl interpreters and creates them lazily. parent() builds the private
 * parent on first use and compiles the four comparison expressions in it. child() creates each
 * safe child under that parent the first time it is asked for. compare() binds the operands to the
 * parent's variables l and r and evaluates the precompiled expression for the operator, so Tcl
 * itself chooses between numeric and string comparison.
 */
#include "rules/rule_interpreters.h"

#include <tcl.h>

namespace dovrel::rules {

namespace {

constexpr const char* kCompareOps[4] = {">", "<", ">=", "<="};

} // namespace

RuleInterpreters::RuleInterpreters(ExpressionLimits limits) : m_limits(limits) {}

RuleInterpreters::~RuleInterpreters() {
    // Children before their parent (the compiled comparisons go next, as members).
    m_condition.reset();
    m_assignment.reset();
}

Result<Tcl_Interp*> RuleInterpreters::parent() {
    if (!m_parent) {
        auto interp = create_interpreter();
        if (!interp) return make_error(interp.error());
        m_parent = std::move(*interp);
        for (int i = 0; i < 4; ++i) m_compare[i] = tcl::ObjRef(tcl::new_obj(std::string("$l ") + kCompareOps[i] + " $r"));
    }
    return m_parent.get();
}

// The slot is filled only on success, so a creation that fails is tried again on the next request.
Result<SafeExpression*> RuleInterpreters::child(std::unique_ptr<SafeExpression>& slot, const char* name) {
    if (!slot) {
        auto p = parent();
        if (!p) return make_error(p.error());
        auto created = SafeExpression::create(*p, name, m_limits);
        if (!created) return make_error(created.error());
        slot = std::move(*created);
    }
    return slot.get();
}

Result<SafeExpression*> RuleInterpreters::condition_tester() { return child(m_condition, "cetester"); }
Result<SafeExpression*> RuleInterpreters::assignment_interp() { return child(m_assignment, "exprInterp"); }

Result<bool> RuleInterpreters::compare(std::string_view left, std::string_view op, std::string_view right) {
    auto p = parent();
    if (!p) return make_error(p.error());
    int index = -1;
    // Exact text match against the four operators; for example, op "=>" leaves index at -1 and the
    // call returns an error.
    for (int i = 0; i < 4; ++i) {
        if (op == kCompareOps[i]) index = i;
    }
    if (index < 0) return make_error("unknown comparison \"" + std::string(op) + "\"");
    Tcl_Interp* interp = *p;
    Tcl_SetVar2Ex(interp, "l", nullptr, tcl::new_obj(left), 0);
    Tcl_SetVar2Ex(interp, "r", nullptr, tcl::new_obj(right), 0);
    int value = 0;
    // The message is copied before the result is reset, so the parent starts clean for the next
    // comparison.
    if (Tcl_ExprBooleanObj(interp, m_compare[index].get(), &value) != TCL_OK) {
        std::string message = Tcl_GetStringResult(interp);
        Tcl_ResetResult(interp);
        return make_error(message);
    }
    return value != 0;
}

} // namespace dovrel::rules
