/*
 * Forwards lookups and updates to the shared helpers for ordered entries.
 */
#include "rules/rule_variables.h"

#include "rules/ordered_entries.h"

namespace dovrel::rules {

const std::string* RuleVariables::find(std::string_view name) const { return find_entry(m_entries, name); }

void RuleVariables::set(std::string_view name, std::string value) { set_entry(m_entries, name, std::move(value)); }

} // namespace dovrel::rules
