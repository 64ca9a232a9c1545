#pragma once
// The condition text that the rule table shows for an action (display only: the rule engine
// evaluates the condition from the record's keys).

#include "rules/action_record.h"

#include <string>

namespace dovrel::rules {

struct ConditionFields {
    std::string variable;   // edit:condvar
    std::string op;         // edit:matchop, as listed (" > " keeps its blanks)
    std::string value;      // edit:matchval
    std::string expression; // edit:condexpr
};

// "Always" without an operator or with a blank variable; else: variable, operator, quoted value.
std::string simple_condition_summary(const ConditionFields& fields);
// The expression as typed, or "Always" when it is blank.
std::string expression_summary(const ConditionFields& fields);
// Both joined: one alone when the other is "Always", else "<simple> and (<expression>)".
std::string condition_summary(const ConditionFields& fields);
// The condition text of a record, from its condition keys: what the editor writes into the record.
std::string condition_text(const ActionRecord& record);

} // namespace dovrel::rules
