/*
 * Builds the display text of an action's condition from two parts, the simple comparison and the
 * expression, each reduced to "Always" when blank, and joins them with "and" when both are
 * present.
 */
#include "rules/condition_summary.h"

#include "runtime/text.h"

namespace dovrel::rules {

namespace {
constexpr const char* k_always = "Always";
bool blank(const std::string& text) { return tcl_trim(text).empty(); }
} // namespace

std::string simple_condition_summary(const ConditionFields& f) {
    if (f.op.empty() || blank(f.variable)) return k_always;
    // The operator goes in as stored, e.g. variable x, operator contains and value 5 give x
    // contains "5".
    return f.variable + " " + f.op + " \"" + f.value + "\"";
}

std::string expression_summary(const ConditionFields& f) { return blank(f.expression) ? k_always : f.expression; }

std::string condition_summary(const ConditionFields& f) {
    std::string simple = simple_condition_summary(f);
    std::string expression = expression_summary(f);
    // The parts are compared as text, so an expression typed as exactly Always is treated like a
    // blank one.
    if (simple == k_always) return expression;
    if (expression == k_always) return simple;
    return simple + " and (" + expression + ")";
}

std::string condition_text(const ActionRecord& record) {
    return condition_summary({record.param("edit:condvar"), record.param("edit:matchop"), record.param("edit:matchval"),
                              record.param("edit:condexpr")});
}

} // namespace dovrel::rules
