/*
 * Holds a record's parameters as ordered key-value pairs while the action dialog edits them. load
 * builds the pairs from a record and its type's defaults, get and set work by key, and finish
 * turns the pairs back into a record with its condition and information texts worked out from
 * them.
 */
#include "editor/actions/action_edit_state.h"

#include "rules/condition_summary.h"
#include "rules/action_types.h"
#include "runtime/text.h"

namespace dovrel::editor {

Result<ActionEditState> ActionEditState::load(const rules::ActionRecord& record) {
    auto defaults = rules::default_record(record.type);
    if (!defaults) return make_error(defaults.error());
    ActionEditState state;
    state.m_type = record.type;
    for (const auto& [key, value] : record.params) {
        // Only "edit:" keys are taken from the record; its other parameters are dropped.
        if (key.rfind("edit:", 0) == 0) state.set(key, value);
    }
    for (const auto& [key, value] : defaults->params) {
        if (!record.find(key)) state.m_values.emplace_back(key, "");
    }
    for (const auto& key : rules::find_action_type(record.type)->keys) {
        std::string name = rules::edit_key(key.name);
        // Defaults fill only empty values, so a field that was saved empty comes back with its
        // default.
        if (!key.default_value.empty() && state.get(name).empty()) state.set(name, std::string(key.default_value));
    }
    return state;
}

std::string ActionEditState::get(std::string_view key) const {
    for (const auto& [k, v] : m_values) {
        if (k == key) return v;
    }
    // A missing key and an empty value both read as empty.
    return {};
}

void ActionEditState::set(std::string_view key, std::string value) {
    for (auto& [k, v] : m_values) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    // A new key is appended, so the pairs keep the order in which they were first set.
    m_values.emplace_back(std::string(key), std::move(value));
}

rules::ActionRecord ActionEditState::finish() const {
    rules::ActionRecord record{m_type, "", "", m_values};
    auto trim_key = [&](const char* key) { record.set(key, tcl_trim(record.param(key))); };
    trim_key("edit:condvar");
    if (m_type == "sop" || m_type == "expr") trim_key("edit:varname");
    if (m_type == "goto") trim_key("edit:mark");
    // The SQL page copies the variable field as typed; the others store a one-element list.
    if (m_type == "sql") record.set("edit:touchvars", record.param("edit:store_result"));
    else if (rules::find_action_type(m_type)->sets_variables) record.set("edit:touchvars", rules::touched_variables(record));
    record.condition = rules::condition_text(record);
    record.information = rules::information_text(record);
    return record;
}

} // namespace dovrel::editor
