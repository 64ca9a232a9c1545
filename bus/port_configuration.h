#pragma once
// A port's configuration as every thread receives it, and what the main thread derives from it.

#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::service {

inline constexpr const char* kDefaultPortSettings = "9600,n,8,1,none";

struct PortConfiguration {
    std::string port;             // as the process holds it: "com1" (desktop) or "COM1" (machine-wide)
    std::string line_parameters;  // "9600,n,8,1,none" style; a trailing "-" disables port I/O
    tcl::DictEntries pages;       // page key -> that page's dictionary text, in registry order

    bool empty() const { return port.empty() && line_parameters.empty() && pages.empty(); }
    // The page's dictionary text, or nullopt when the page is absent.
    std::optional<std::string> page(const std::string& key) const;
    // One field of one page; nullopt when the page or the field is absent (or the page is no dict).
    std::optional<std::string> field(const std::string& page_key, const std::string& field_key) const;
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

// The web server's settings from page w50soap; an error when enable is no boolean.
struct WebSettings {
    bool enable = false;
    std::string port = "8090";
    std::string bind = "127.0.0.1";
    // The argument text a running web server was started with; a change restarts it.
    std::string arguments() const;
};
Result<WebSettings> derive_web_settings(const PortConfiguration& config);

// The page key of a registry value name "Plugin.<key>[.<more>]"; nullopt for other names.
std::optional<std::string> page_key_of_value_name(const std::string& value_name);

} // namespace dovrel::service
