#pragma once
// Lookup and update in a list of name/value pairs that keeps insertion order (rule variables,
// action parameters): a changed entry keeps its place, a new one goes to the end.

#include "runtime/tcl_values.h"

#include <string>
#include <string_view>

namespace dovrel::rules {

inline const std::string* find_entry(const tcl::DictEntries& entries, std::string_view name) {
    for (const auto& [k, v] : entries) {
        if (k == name) return &v;
    }
    return nullptr;
}

inline void set_entry(tcl::DictEntries& entries, std::string_view name, std::string value) {
    for (auto& [k, v] : entries) {
        if (k == name) {
            v = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::string(name), std::move(value));
}

} // namespace dovrel::rules
