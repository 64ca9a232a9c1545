#pragma once
// A value on the SOAP wire: untyped text, a record (field name to value, in the order set), or a
// list (an array). Arguments arrive in this form and operation results leave in it.

#include <string>
#include <utility>
#include <vector>

namespace dovrel::web {

class SoapValue {
public:
    enum class Kind { Text, Record, List };

    SoapValue() = default;
    SoapValue(std::string text) : m_text(std::move(text)) {}
    SoapValue(const char* text) : m_text(text) {}

    static SoapValue record() { return SoapValue(Kind::Record); }
    static SoapValue list(std::vector<SoapValue> items = {}) {
        SoapValue value(Kind::List);
        value.m_items = std::move(items);
        return value;
    }

    Kind kind() const { return m_kind; }
    bool is_text() const { return m_kind == Kind::Text; }
    bool is_record() const { return m_kind == Kind::Record; }
    bool is_list() const { return m_kind == Kind::List; }

    const std::string& text() const { return m_text; }

    // Record access. set replaces a field in place or appends it.
    SoapValue& set(const std::string& name, SoapValue value);
    const SoapValue* find(const std::string& name) const;
    bool has(const std::string& name) const { return find(name) != nullptr; }
    // The text of a field, "" when absent.
    std::string text_of(const std::string& name) const;
    const std::vector<std::pair<std::string, SoapValue>>& fields() const { return m_fields; }

    // List access.
    const std::vector<SoapValue>& items() const { return m_items; }
    void append(SoapValue item) { m_items.push_back(std::move(item)); }

    bool operator==(const SoapValue&) const = default;

private:
    explicit SoapValue(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::Text;
    std::string m_text;
    std::vector<std::pair<std::string, SoapValue>> m_fields;
    std::vector<SoapValue> m_items;
};

} // namespace dovrel::web
