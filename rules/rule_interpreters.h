#pragma once
// The Tcl interpreters of the rule engine, all owned by the thread that runs the rules: a private
// parent (Tcl comparison semantics), and the two safe children in which user expressions run:
// "cetester" for conditions and "exprInterp" for assignments. The children are created on first use.

#include "rules/safe_expression.h"
#include "runtime/interpreter.h"
#include "runtime/tcl_obj.h"

#include <array>
#include <memory>

namespace dovrel::rules {

class RuleInterpreters {
public:
    explicit RuleInterpreters(ExpressionLimits limits = {});
    ~RuleInterpreters();
    RuleInterpreters(const RuleInterpreters&) = delete;
    RuleInterpreters& operator=(const RuleInterpreters&) = delete;

    Result<SafeExpression*> condition_tester();
    Result<SafeExpression*> assignment_interp();

    // left op right as Tcl's expr compares: numerically when both read as numbers, else as strings.
    // op is one of ">", "<", ">=", "<=".
    Result<bool> compare(std::string_view left, std::string_view op, std::string_view right);

private:
    Result<Tcl_Interp*> parent();
    Result<SafeExpression*> child(std::unique_ptr<SafeExpression>& slot, const char* name);

    ExpressionLimits m_limits;
    InterpPtr m_parent;
    std::unique_ptr<SafeExpression> m_condition;
    std::unique_ptr<SafeExpression> m_assignment;
    std::array<tcl::ObjRef, 4> m_compare;
};

} // namespace dovrel::rules
