/*
 * Converts ActionRecord to and from its four-element Tcl list form and checks the shape of such a
 * list. It also converts a multi-line field between its text and the list of its lines. from_list
 * and to_list handle the same four elements, with the parameters as a Tcl dictionary.
 */
#include "rules/action_record.h"

#include "rules/ordered_entries.h"

namespace dovrel::rules {

std::optional<std::string> ActionRecord::find(std::string_view key) const {
    // The value is copied out; param then turns an absent key into "".
    const std::string* value = find_entry(params, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::string ActionRecord::param(std::string_view key) const { return find(key).value_or(std::string()); }

void ActionRecord::set(std::string_view key, std::string value) { set_entry(params, key, std::move(value)); }

std::string ActionRecord::to_list() const {
    return tcl::merge_list({type, information, condition, tcl::merge_dict(params)});
}

Result<ActionRecord> ActionRecord::from_list(std::string_view list) {
    auto elements = tcl::split_list(list);
    if (!elements) return make_error(elements.error());
    // The count must be exactly four: a three-element list fails with "not 3".
    if (elements->size() != 4) {
        return make_error("an action record needs 4 elements, not " + std::to_string(elements->size()));
    }
    // The fourth element must parse as a dictionary; its error is prefixed so the failing part can
    // be told apart.
    auto params = tcl::split_dict((*elements)[3]);
    if (!params) return make_error("action parameters: " + params.error());
    return ActionRecord{std::move((*elements)[0]), std::move((*elements)[1]), std::move((*elements)[2]),
                        std::move(*params)};
}

// Stricter than from_list: every parameter key must begin with "edit:", while an empty dictionary
// still passes.
bool has_record_shape(const std::vector<std::string>& elements) {
    if (elements.size() != 4) return false;
    auto params = tcl::split_dict(elements[3]);
    if (!params) return false;
    for (const auto& [key, value] : *params) {
        if (!key.starts_with("edit:")) return false;
    }
    return true;
}

// A trailing line feed yields a trailing empty line: "a\nb\n" gives the lines "a", "b" and "",
// merged as "a b {}".
std::string lines_to_list(std::string_view text) {
    // As Tcl's split: the empty text has no lines at all.
    if (text.empty()) return std::string();
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tcl::merge_list(lines);
}

std::string list_to_lines(std::string_view list) {
    auto lines = tcl::split_list(list);
    // A value that does not parse as a list comes back unchanged, and "" gives "", just as
    // lines_to_list("") does.
    if (!lines) return std::string(list);
    std::string text;
    for (size_t i = 0; i < lines->size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += (*lines)[i];
    }
    return text;
}

} // namespace dovrel::rules
