#pragma once
// A safe Tcl interpreter in which rule expressions run: conditions ("And (expression)") and
// assignments. Each rule variable is visible as a command "%name%" that returns its value, so an
// expression writes a variable as "[%name%]". Every evaluation runs under a command-count and a
// time limit, so a runaway expression cannot hold up the thread.

#include "rules/rule_variables.h"
#include "runtime/result.h"
#include "runtime/tcl_obj.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct Tcl_Interp;

namespace dovrel::rules {

struct ExpressionLimits {
    int commands = 100000;
    std::chrono::milliseconds time{2000};
};

class SafeExpression {
public:
    // Creates a safe child interpreter of parent (which must outlive this object).
    static Result<std::unique_ptr<SafeExpression>> create(Tcl_Interp* parent, std::string name,
                                                          ExpressionLimits limits);
    ~SafeExpression();
    SafeExpression(const SafeExpression&) = delete;
    SafeExpression& operator=(const SafeExpression&) = delete;

    // The result of expression as text, or the interpreter's error text.
    Result<std::string> evaluate(std::string_view expression, const RuleVariables& variables);

private:
    SafeExpression(Tcl_Interp* parent, std::string name, ExpressionLimits limits);
    Status make_child();
    void drop_child();
    Tcl_Obj* cached_expression(std::string_view expression);
    void arm_limits();
    void remove_variable_commands();

    Tcl_Interp* m_parent;
    std::string m_name;
    ExpressionLimits m_limits;
    Tcl_Interp* m_child = nullptr;
    std::unordered_map<std::string, tcl::ObjRef> m_cache;
    tcl::ObjRef m_count_script;
    tcl::ObjRef m_cleanup_script;
};

} // namespace dovrel::rules
