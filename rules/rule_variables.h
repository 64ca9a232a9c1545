#pragma once
// The variables of one rule run: name to text, in insertion order. A changed variable keeps its
// place; a new one goes to the end. Each scheduled step carries its own copy.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::rules {

class RuleVariables {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    const std::string* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    void set(std::string_view name, std::string value);
    const Entries& entries() const { return m_entries; }
    bool operator==(const RuleVariables&) const = default;

private:
    Entries m_entries;
};

} // namespace dovrel::rules
