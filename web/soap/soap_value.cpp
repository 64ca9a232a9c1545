/*
 * Record access for SoapValue: fields are name/value pairs kept in the order first set and
 * searched linearly.
 */
#include "web/soap/soap_value.h"

namespace dovrel::web {

SoapValue& SoapValue::set(const std::string& name, SoapValue value) {
    // Setting a field turns any value into a record, even one that was text.
    m_kind = Kind::Record;
    for (auto& [key, existing] : m_fields) {
        if (key == name) {
            existing = std::move(value);
            return *this;
        }
    }
    m_fields.emplace_back(name, std::move(value));
    return *this;
}

const SoapValue* SoapValue::find(const std::string& name) const {
    for (const auto& [key, value] : m_fields) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Gives "" both for an absent field and for a field that is a record or list.
std::string SoapValue::text_of(const std::string& name) const {
    const SoapValue* value = find(name);
    return value && value->is_text() ? value->text() : std::string();
}

} // namespace dovrel::web
