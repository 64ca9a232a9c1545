/*
 * Evaluates an action's condition in two stages: a simple comparison of a named variable with a
 * match value, then an optional Tcl expression. testmatch reads the three comparison keys, trims
 * them, parses the ignore-case flag and calls compare_by_operator; a false comparison or an
 * undefined variable returns false before the expression runs. The expression goes to the
 * interpreters' condition tester, and its result must parse as a boolean.
 */
#include "rules/condition.h"

#include "runtime/tcl_regex.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

namespace dovrel::rules {

namespace {

Result<std::string> required_param(const ActionRecord& action, std::string_view key) {
    auto value = action.find(key);
    // A missing key is an error, while a present but empty key is accepted.
    if (!value) return make_error("key \"" + std::string(key) + "\" not known in dictionary");
    return *value;
}

} // namespace

Result<bool> compare_by_operator(std::string_view op, const std::string& value, const std::string& match_value,
                                 bool nocase, RuleInterpreters& interps) {
    // Operators are recognised by their ending or a contained word rather than by equality, so any
    // text ending in "exactly" compares for equality.
    if (op.ends_with("exactly")) {
        // The case-insensitive mode lower-cases both sides by Tcl's rules before comparing.
        return nocase ? tcl_lower(value) == tcl_lower(match_value) : value == match_value;
    }
    if (op.ends_with("like")) return tcl::glob_match(match_value, value, nocase);
    if (op == "contains") {
        return nocase ? tcl_lower(value).find(tcl_lower(match_value)) != std::string::npos
                      : value.find(match_value) != std::string::npos;
    }
    // The reverse of contains: the variable's value must occur inside the match value, e.g. "ab"
    // is contained in "xaby".
    if (op.find("contained") != std::string_view::npos) {
        return nocase ? tcl_lower(match_value).find(tcl_lower(value)) != std::string::npos
                      : match_value.find(value) != std::string::npos;
    }
    if (op.ends_with("regexp")) {
        // An invalid expression (or one the matcher gives up on) makes the comparison false, not an error.
        const auto regex = tcl::Regex::compile(std::string_view(match_value), nocase);
        if (!regex) return false;
        const auto found = regex->search(tcl::RegexText(std::string_view(value)));
        // The search must succeed and find a match; a failed search counts as no match.
        return found && found->has_value();
    }
    // Operator text holding < or > must trim to one of the four signs; the ordering itself is left
    // to the interpreters' compare.
    if (op.find('>') != std::string_view::npos || op.find('<') != std::string_view::npos) {
        std::string sign = tcl_trim(op);
        if (sign != ">" && sign != "<" && sign != ">=" && sign != "<=") {
            return make_error("unknown comparison operator \"" + std::string(op) + "\"");
        }
        return interps.compare(value, sign, match_value);
    }
    return make_error("unknown match operator \"" + std::string(op) + "\"");
}

Result<bool> testmatch(const ActionRecord& action, const RuleVariables& variables, RuleInterpreters& interps) {
    auto condvar = required_param(action, "edit:condvar");
    if (!condvar) return make_error(condvar.error());
    auto matchop = required_param(action, "edit:matchop");
    if (!matchop) return make_error(matchop.error());
    auto matchval = required_param(action, "edit:matchval");
    if (!matchval) return make_error(matchval.error());
    const std::string name = tcl_trim(*condvar);
    const std::string op = tcl_trim(*matchop);
    const std::string match_value = tcl_trim(*matchval);

    bool nocase = false;
    // An absent or empty flag means case-sensitive; a present non-boolean value is an error.
    if (auto flag = action.find("edit:ignorecase"); flag && !flag->empty()) {
        auto parsed = tcl::get_boolean(*flag);
        if (!parsed) return make_error(parsed.error());
        nocase = *parsed;
    }

    // A blank variable or operator skips the comparison, leaving the expression to decide.
    if (!name.empty() && !op.empty()) {
        const std::string* value = variables.find(name);
        // An undefined variable makes the condition false, not an error.
        if (!value) return false;
        auto compared = compare_by_operator(op, *value, match_value, nocase, interps);
        if (!compared) return compared;
        if (!*compared) return false;
    }

    const std::string expression = tcl_trim(action.param("edit:condexpr"));
    // Without an expression the comparison decides, and reaching here means it passed or was
    // skipped.
    if (expression.empty()) return true;
    auto tester = interps.condition_tester();
    if (!tester) return make_error(tester.error());
    auto result = (*tester)->evaluate(expression, variables);
    // A failing expression counts as false without a log line of its own.
    if (!result) return false;
    // A result that does not parse as a boolean is returned as an error.
    return tcl::get_boolean(*result);
}

} // namespace dovrel::rules
