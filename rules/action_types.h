#pragma once
// The eleven action types of a rule table: code, display name, their parameter keys with defaults,
// which keys hold multi-line text, and the summary shown when an action has no description.

#include "rules/action_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::rules {

struct ParamKey {
    std::string_view name;           // without "edit:"
    std::string_view default_value;
    bool multi_line = false;          // stored as the list of its lines
};

struct ActionType {
    std::string_view code;
    std::string_view display_name;
    std::vector<ParamKey> keys;
    bool sets_variables = false;      // writes edit:touchvars
};

// Every type, in registration order (menus, toolbar, the Type column).
const std::vector<ActionType>& action_types();
const ActionType* find_action_type(std::string_view code);

// The keys every record carries, without "edit:" (touchvars only for the types that set variables).
const std::vector<std::string_view>& common_keys();
// The operators of a simple condition, as the editor offers them.
const std::vector<std::string_view>& match_operators();

// "edit:" + name.
std::string edit_key(std::string_view name);

// A record of the type with every common key and every key of its own type at its default.
Result<ActionRecord> default_record(std::string_view code);

// The type's summary, from the record's parameters (plain concatenation; empty fields stay empty).
std::string action_summary(const ActionRecord& record);
// The information text: the description when it is not blank, else the summary.
std::string information_text(const ActionRecord& record);
// The variable names the action sets, as edit:touchvars holds them (a list); "" for other types.
std::string touched_variables(const ActionRecord& record);

} // namespace dovrel::rules
