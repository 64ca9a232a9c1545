/*
 * Runs rule expressions in a safe Tcl child interpreter. evaluate() installs each rule variable as
 * a temporary %name% command, arms fresh command and time limits, and evaluates the cached
 * compiled expression. It then deletes the variable commands and any %-named commands left over.
 * The child is kept alive by Tcl_Preserve until drop_child releases it, and it is recreated on
 * demand after a failed cleanup. Compiled expressions are cached by their text, and the cache is
 * emptied along with the child.
 */
#include "rules/safe_expression.h"

#include "runtime/tcl_steady_time.h"

#include <tcl.h>

#include <memory>
#include <vector>

namespace dovrel::rules {

namespace {

// Cached expressions are compiled once; a rule table holds a few hundred at most.
constexpr size_t kMaxCachedExpressions = 1024;

// The body of each %name% command: it returns the string that data points at, which is a value
// inside the RuleVariables passed to evaluate.
int variable_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, tcl::new_obj(*static_cast<const std::string*>(data)));
    return TCL_OK;
}

} // namespace

SafeExpression::SafeExpression(Tcl_Interp* parent, std::string name, ExpressionLimits limits)
    : m_parent(parent), m_name(std::move(name)), m_limits(limits) {
    // arm_limits uses info cmdcount to turn the relative command budget into Tcl's absolute
    // command limit.
    m_count_script = tcl::ObjRef(tcl::new_obj("info cmdcount"));
    // Removes what the variables left behind, including commands an expression defined itself.
    m_cleanup_script = tcl::ObjRef(tcl::new_obj("foreach c [info commands %*%] {rename $c {}}"));
}

// The scripts compiled in the child go after it, as members.
SafeExpression::~SafeExpression() { drop_child(); }

Result<std::unique_ptr<SafeExpression>> SafeExpression::create(Tcl_Interp* parent, std::string name,
                                                               ExpressionLimits limits) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SafeExpression> self(new SafeExpression(parent, std::move(name), limits));
    if (auto st = self->make_child(); !st) return make_error(st.error());
    return self;
}

Status SafeExpression::make_child() {
    // The third argument 1 makes the child a safe interpreter; on failure, the parent holds the
    // error text.
    m_child = Tcl_CreateChild(m_parent, m_name.c_str(), 1);
    if (!m_child) return make_error(Tcl_GetStringResult(m_parent));
    register_wall_clock_commands(m_child);
    Tcl_Preserve(m_child);
    return ok_status();
}

void SafeExpression::drop_child() {
    m_cache.clear();
    if (!m_child) return;
    Tcl_DeleteInterp(m_child);
    Tcl_Release(m_child);
    m_child = nullptr;
}

Tcl_Obj* SafeExpression::cached_expression(std::string_view expression) {
    auto it = m_cache.find(std::string(expression));
    if (it != m_cache.end()) return it->second.get();
    // At 1024 entries the whole cache is dropped rather than one entry evicted, so later
    // expressions compile afresh.
    if (m_cache.size() >= kMaxCachedExpressions) m_cache.clear();
    return m_cache.emplace(std::string(expression), tcl::ObjRef(tcl::new_obj(expression))).first->second.get();
}

void SafeExpression::arm_limits() {
    // The previous limits are lifted first, so the info cmdcount query below cannot itself be cut
    // off.
    Tcl_LimitTypeReset(m_child, TCL_LIMIT_COMMANDS | TCL_LIMIT_TIME);
    int count = 0;
    if (Tcl_EvalObjEx(m_child, m_count_script.get(), 0) == TCL_OK) {
        Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(m_child), &count);
    }
    // For example, a count of 5000 with a budget of 100000 allows commands up to 105000; if the
    // query failed, count stays 0.
    Tcl_LimitSetCommands(m_child, count + m_limits.commands);
    Tcl_LimitTypeSet(m_child, TCL_LIMIT_COMMANDS);
    Tcl_Time deadline;
    Tcl_GetTime(&deadline);
    // Microseconds are summed and carried into seconds; for example, usec 900000 plus 2000 ms
    // gives 2900000, so sec grows by 2 and usec becomes 900000.
    long long micros = static_cast<long long>(deadline.usec) +
                       std::chrono::duration_cast<std::chrono::microseconds>(m_limits.time).count();
    deadline.sec += static_cast<long>(micros / 1000000);
    deadline.usec = static_cast<long>(micros % 1000000);
    Tcl_LimitSetTime(m_child, &deadline);
    Tcl_LimitSetGranularity(m_child, TCL_LIMIT_TIME, 1);
    Tcl_LimitTypeSet(m_child, TCL_LIMIT_TIME);
}

void SafeExpression::remove_variable_commands() {
    // Limits are lifted so that an exhausted budget cannot stop the cleanup script.
    Tcl_LimitTypeReset(m_child, TCL_LIMIT_COMMANDS | TCL_LIMIT_TIME);
    if (Tcl_EvalObjEx(m_child, m_cleanup_script.get(), 0) != TCL_OK) {
        // The expression broke the interpreter's own commands: start again with a fresh one.
        drop_child();
        // If recreation fails, m_child stays null, and the next evaluate tries make_child again.
        if (!make_child()) m_child = nullptr;
    }
}

Result<std::string> SafeExpression::evaluate(std::string_view expression, const RuleVariables& variables) {
    if (!m_child) {
        if (auto st = make_child(); !st) return make_error(st.error());
    }
    std::vector<std::string> created;
    created.reserve(variables.entries().size());
    for (const auto& [name, value] : variables.entries()) {
        created.push_back("%" + name + "%");
        // Each name stays alive in created until its command is deleted, and each command's data
        // points into variables for the length of this call.
        Tcl_CreateObjCommand(m_child, created.back().c_str(), variable_command,
                             const_cast<std::string*>(&value), nullptr);
    }
    arm_limits();
    Tcl_Obj* result = nullptr;
    int code = Tcl_ExprObj(m_child, cached_expression(expression), &result);
    // A placeholder that both branches below overwrite.
    Result<std::string> out = make_error("");
    if (code == TCL_OK) {
        // Tcl_ExprObj hands back a result with a reference the caller owns, and adopt takes over
        // that reference.
        out = tcl::to_string(tcl::ObjRef::adopt(result).get());
    } else {
        out = make_error(Tcl_GetStringResult(m_child));
    }
    // Reset before the commands are deleted, so neither this result nor this error carries into
    // the next call.
    Tcl_ResetResult(m_child);
    // A name with "::" lands in a namespace that the global listing below does not see.
    for (const auto& command : created) Tcl_DeleteCommand(m_child, command.c_str());
    remove_variable_commands();
    return out;
}

} // namespace dovrel::rules
