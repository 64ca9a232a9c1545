/*
 * Turns the lines of a records file into ActionRecords. records_from_text splits the text into
 * lines, skips blank and "#" lines, and passes each other line to record_from_line. That function
 * parses a two-element Tcl list, starts from the type's default record and overlays each given key
 * under its edit name. It then computes touchvars, information and condition from the filled
 * record, so these reflect defaults and given values together.
 */
#include "tools/rulefile/record_lines.h"

#include "rules/action_types.h"
#include "rules/condition_summary.h"

namespace dovrel::tools {

Result<rules::ActionRecord> record_from_line(std::string_view line) {
    auto elements = tcl::split_list(line);
    if (!elements) return make_error(elements.error());
    if (elements->size() != 2) return make_error("a record needs a type code and a key-value list");
    const std::string& code = (*elements)[0];
    const rules::ActionType* type = rules::find_action_type(code);
    if (!type) return make_error("unknown action type \"" + code + "\"");
    auto given = tcl::split_dict((*elements)[1]);
    if (!given) return make_error("parameters: " + given.error());
    auto record = rules::default_record(code);
    if (!record) return make_error(record.error());
    for (const auto& [name, value] : *given) {
        bool multi_line = false;
        bool known = false;
        for (const auto& key : type->keys) {
            // Only the type's own keys can be multi-line; a common key found below is taken as a
            // single value.
            if (key.name == name) known = true, multi_line = key.multi_line;
        }
        for (const auto& key : rules::common_keys()) {
            if (key == name) known = true;
        }
        if (!known || name == "touchvars") return make_error("no key \"" + name + "\" in type " + code);
        record->set(rules::edit_key(name), multi_line ? rules::lines_to_list(value) : value);
    }
    if (type->sets_variables) record->set("edit:touchvars", rules::touched_variables(*record));
    record->information = rules::information_text(*record);
    record->condition = rules::condition_text(*record);
    return record;
}

Result<std::vector<rules::ActionRecord>> records_from_text(std::string_view text) {
    std::vector<rules::ActionRecord> records;
    size_t start = 0;
    int number = 0;
    // Using <= reads a final line that has no newline. Text ending in "\n", or empty text, yields
    // one last empty line, which is then skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Dropping a trailing CR lets files with CRLF line ends parse like LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        auto record = record_from_line(line);
        if (!record) return make_error("line " + std::to_string(number) + ": " + record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace dovrel::tools
