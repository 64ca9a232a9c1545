#include "editor/record_text.h"

#include "rules/action_record.h"
#include "runtime/tcl_values.h"

namespace dovrel::editor {

Result<Record> parse_record(std::string_view line) {
    auto elements = tcl::split_list(line);
    if (!elements) return make_error(elements.error());
    // An empty line is an empty row; anything else holds type, information, condition and parameters.
    if (!elements->empty() && elements->size() != 4) {
        return make_error("an action record needs 4 elements, not " + std::to_string(elements->size()));
    }
    return std::move(*elements);
}

std::string record_text(const Record& record) { return tcl::merge_list(record); }

std::string clipboard_text(const std::vector<Record>& records) {
    std::vector<std::string> texts;
    texts.reserve(records.size());
    for (const auto& record : records) texts.push_back(record_text(record));
    return tcl::merge_list(texts);
}

std::optional<std::vector<Record>> pasted_records(std::string_view text) {
    if (text.find("edit:matchval ") == std::string_view::npos) return std::nullopt;
    auto elements = tcl::split_list(text);
    if (!elements) return std::nullopt;
    std::vector<Record> records;
    records.reserve(elements->size());
    for (const auto& element : *elements) {
        auto record = parse_record(element);
        // Text that merely mentions the marker (a line of a plain rule file, a sentence) is no
        // list of records and is ignored as a whole.
        if (!record || !rules::has_record_shape(*record)) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace dovrel::editor
