/*
 * Builds the name lists the action dialog offers, starting from a fixed list of built-in
 * variables. collect_vars appends the names that each row's edit:touchvars lists, in row order,
 * and skips empty and repeated names. collect_marks gathers the mark names in table order.
 */
#include "editor/actions/offered_names.h"

#include <algorithm>

namespace dovrel::editor {

const std::vector<std::string>& builtin_variables() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v{"Message", "Sender", "SenderSMSC", "Timestamp", "Now"};
        // This adds word#0 through word#9, and then word#1-end, for 16 built-in names in all.
        for (int i = 0; i <= 9; ++i) v.push_back("word#" + std::to_string(i));
        v.emplace_back("word#1-end");
        return v;
    }();
    return names;
}

std::vector<std::string> collect_vars(const std::vector<rules::ActionRecord>& rows, std::optional<size_t> row,
                                      bool inclusive) {
    std::vector<std::string> names = builtin_variables();
    size_t end = rows.size();
    // With row 2, the exclusive walk covers rows 0 and 1 and the inclusive walk rows 0 to 2; a row
    // past the end is clamped to all rows.
    if (row) end = std::min(rows.size(), *row + (inclusive ? 1 : 0));
    for (size_t i = 0; i < end; ++i) {
        auto touched = rows[i].find("edit:touchvars");
        if (!touched) continue;
        auto list = tcl::split_list(*touched);
        if (!list) continue;
        for (auto& name : *list) {
            if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<std::string> collect_marks(const std::vector<rules::ActionRecord>& rows) {
    std::vector<std::string> marks;
    for (const auto& r : rows) {
        if (r.type == "mark") marks.push_back(r.param("edit:mark"));
    }
    return marks;
}

} // namespace dovrel::editor
