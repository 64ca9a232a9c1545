#pragma once
// One settings page's stored dictionary, read field by field: the one way the service and the desktop
// look a field up. A later duplicate field replaces an earlier one, as Tcl's dictionaries do.

#include "runtime/result.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::settings {

class PageFields {
public:
    PageFields() = default;
    explicit PageFields(tcl::DictEntries entries) : m_entries(std::move(entries)) {}
    // The page's dictionary text; an error when it is no dictionary.
    static Result<PageFields> parse(std::string_view text);

    // The field as stored; nullopt when the page lacks it.
    std::optional<std::string> stored(std::string_view name) const;
    std::optional<std::string> stored(const PageField& field) const { return stored(field.name); }
    // The field as stored, else its default.
    std::string value(const PageField& field) const;

private:
    tcl::DictEntries m_entries;
};

} // namespace dovrel::settings
