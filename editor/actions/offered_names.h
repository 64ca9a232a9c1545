#pragma once
// The names the action dialog offers: rule variables (the built-in ones, then those that the rows
// above set) and the marks of the table.

#include "rules/action_record.h"

#include <optional>
#include <string>
#include <vector>

namespace dovrel::editor {

// The built-in rule variables, in the order the menus show them.
const std::vector<std::string>& builtin_variables();

// The built-in names, then every name in edit:touchvars of the rows walked from the top, each once.
// With a row: stop before it (inclusive: after it). Without one: all rows. Malformed lists are skipped.
std::vector<std::string> collect_vars(const std::vector<rules::ActionRecord>& rows, std::optional<size_t> row,
                                      bool inclusive = false);

// edit:mark of every mark row, in table order, duplicates kept.
std::vector<std::string> collect_marks(const std::vector<rules::ActionRecord>& rows);

} // namespace dovrel::editor
