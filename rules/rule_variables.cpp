#include "rules/rule_variables.h"

namespace dovrel::rules {

const std::string* RuleVariables::find(std::string_view name) const {
    for (const auto& [k, v] : m_entries) {
        if (k == name) return &v;
    }
    return nullptr;
}

void RuleVariables::set(std::string_view name, std::string value) {
    for (auto& [k, v] : m_entries) {
        if (k == name) {
            v = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::string(name), std::move(value));
}

} // namespace dovrel::rules
