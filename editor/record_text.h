#pragma once
// Action records as text: one record's list form (a rule-file line), and the clipboard text, which
// is the list of the records of the selected rows.

#include "editor/rule_table_model.h"
#include "runtime/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::editor {

// A rule-file line as a record; an error when the line is neither empty nor a well-formed list of
// four elements (type, information, condition, parameters).
Result<Record> parse_record(std::string_view line);
std::string record_text(const Record& record);

std::string clipboard_text(const std::vector<Record>& records);
// The records of a pasted text, or nothing when the text lacks the key "edit:matchval " that every
// record carries or is not a list of well-formed records (type, information, condition and a
// dictionary of "edit:" keys).
std::optional<std::vector<Record>> pasted_records(std::string_view text);

} // namespace dovrel::editor
