#pragma once
// A value on the SOAP wire: untyped text, a record (field name to value, in the order set), or a
// list (an array). Arguments arrive in this form and operation results leave in it.

#include <cstddef>
#include <functional>
#include <memory>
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

    // List access. A generated list makes each item when asked (see generated_list); items() holds
    // only the stored ones, item_count() and item() serve both.
    const std::vector<SoapValue>& items() const { return m_items; }
    void append(SoapValue item) { m_items.push_back(std::move(item)); }
    size_t item_count() const { return m_maker ? m_generated : m_items.size(); }
    SoapValue item(size_t index) const { return m_maker ? (*m_maker)(index) : m_items[index]; }

    // A list of count items made one at a time by make(index) while the reply is written, so that a
    // long result (thousands of records) is never held whole beside its XML. make must give the
    // same item each time it is asked for an index.
    using ItemMaker = std::function<SoapValue(size_t index)>;
    static SoapValue generated_list(size_t count, ItemMaker make) {
        SoapValue value(Kind::List);
        value.m_generated = count;
        value.m_maker = std::make_shared<const ItemMaker>(std::move(make));
        return value;
    }

    bool operator==(const SoapValue&) const = default;

private:
    explicit SoapValue(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::Text;
    std::string m_text;
    std::vector<std::pair<std::string, SoapValue>> m_fields;
    std::vector<SoapValue> m_items;
    size_t m_generated = 0;
    std::shared_ptr<const ItemMaker> m_maker;
};

} // namespace dovrel::web
