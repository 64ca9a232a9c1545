#pragma once
// The variables of one rule run: name to text, in insertion order. A changed variable keeps its
// place; a new one goes to the end. Each scheduled step carries its own copy.

#include <cstdint>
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
    // Equal when they hold the same variables; the run they belong to does not count.
    bool operator==(const RuleVariables& other) const { return m_entries == other.m_entries; }

    // The run these variables belong to (0: none); travels with every copy, so a step scheduled
    // from a continuation still belongs to its run. Not a variable: no rule sees it.
    std::uint64_t run() const { return m_run; }
    void set_run(std::uint64_t run) { m_run = run; }

private:
    Entries m_entries;
    std::uint64_t m_run = 0;
};

} // namespace dovrel::rules
