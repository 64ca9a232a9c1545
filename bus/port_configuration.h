#pragma once
// A port's configuration as every thread receives it, and what the main thread derives from it.

#include "runtime/page_fields.h"
#include "runtime/result.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"
#include "runtime/web_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::service {

struct PortConfiguration {
    std::string port;             // as the process holds it: "com1" (desktop) or "COM1" (machine-wide)
    std::string line_parameters;  // settings::kLineParametersValue as stored
    tcl::DictEntries pages;       // page key -> that page's dictionary text, in registry order

    bool empty() const { return port.empty() && line_parameters.empty() && pages.empty(); }
    // The page's dictionary text, or nullopt when the page is absent.
    std::optional<std::string> page(std::string_view key) const;
    // One field of one page; nullopt when the page or the field is absent (or the page is no dict).
    std::optional<std::string> field(std::string_view page_key, std::string_view field_name) const;
    std::optional<std::string> field(std::string_view page_key, const settings::PageField& field) const {
        return this->field(page_key, field.name);
    }
    // One field of one page as stored, else the field's default.
    std::string value(std::string_view page_key, const settings::PageField& field) const {
        return this->field(page_key, field).value_or(std::string(field.default_value));
    }
    // The Tcl list form {port line-parameters settings}.
    std::string to_list() const;
    bool operator==(const PortConfiguration&) const = default;
};

// What the main thread itself takes from a configuration.
struct MainSettings {
    std::optional<std::int64_t> log_size_limit;  // special/lslimit; none when absent or not an integer
    bool tray_menu_disabled = false;             // special/disablemenu; false when not a boolean
    std::vector<std::string> log_suppression;    // y0logfilt/suppress, trimmed, one pattern per line
};
MainSettings derive_main_settings(const PortConfiguration& config);

// The web server's settings from the SOAP page; an error when enable is no boolean.
Result<WebSettings> derive_web_settings(const PortConfiguration& config);

// The page key of a registry value name "Plugin.<key>[.<more>]"; nullopt for other names.
std::optional<std::string> page_key_of_value_name(const std::string& value_name);

} // namespace dovrel::service
