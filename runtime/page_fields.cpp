/*
 * Parses a page's dictionary text once into its ordered entries and answers each field lookup from
 * them, falling back to the field's own default when the page lacks it.
 */
#include "runtime/page_fields.h"

namespace dovrel::settings {

Result<PageFields> PageFields::parse(std::string_view text) {
    auto entries = tcl::split_dict(text);
    if (!entries) return make_error(entries.error());
    return PageFields(std::move(*entries));
}

std::optional<std::string> PageFields::stored(std::string_view name) const {
    // Searching from the back makes the last duplicate win: entries a=1, a=2 give "2".
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (entry->first == name) return entry->second;
    }
    return std::nullopt;
}

std::string PageFields::value(const PageField& field) const {
    return stored(field).value_or(std::string(field.default_value));
}

} // namespace dovrel::settings
