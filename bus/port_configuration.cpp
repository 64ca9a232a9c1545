#include "bus/port_configuration.h"

#include "runtime/ascii_text.h"

#include <cctype>

namespace dovrel::service {

std::optional<std::string> PortConfiguration::page(const std::string& key) const {
    for (const auto& [k, v] : pages) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::optional<std::string> PortConfiguration::field(const std::string& page_key, const std::string& field_key) const {
    auto text = page(page_key);
    if (!text) return std::nullopt;
    auto entries = tcl::split_dict(*text);
    if (!entries) return std::nullopt;
    for (const auto& [k, v] : *entries) {
        if (k == field_key) return v;
    }
    return std::nullopt;
}

std::string PortConfiguration::to_list() const { return tcl::merge_list({port, line_parameters, tcl::merge_dict(pages)}); }

MainSettings derive_main_settings(const PortConfiguration& config) {
    MainSettings settings;
    if (auto limit = config.field("special", "lslimit")) {
        if (auto value = tcl::get_wide_int(*limit)) settings.log_size_limit = *value;
    }
    if (auto disable = config.field("special", "disablemenu")) {
        if (auto value = tcl::get_boolean(*disable)) settings.tray_menu_disabled = *value;
    }
    if (auto suppress = config.field("y0logfilt", "suppress")) {
        std::string text(trim(*suppress, " \t\r\n\v\f"));
        if (!text.empty()) {
            size_t start = 0;
            while (true) {
                size_t end = text.find('\n', start);
                settings.log_suppression.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    return settings;
}

std::string WebSettings::arguments() const { return tcl::merge_list({"-port", port, "-ipaddr", bind}); }

Result<WebSettings> derive_web_settings(const PortConfiguration& config) {
    WebSettings web;
    if (auto page = config.page("w50soap")) {
        if (auto entries = tcl::split_dict(*page); !entries) {
            return make_error("Settings page w50soap is not a valid dictionary (" + entries.error() +
                              "): the web service stays off");
        }
    }
    if (auto port = config.field("w50soap", "port")) web.port = *port;
    if (auto bind = config.field("w50soap", "bind")) web.bind = *bind;
    if (auto enable = config.field("w50soap", "enable")) {
        auto value = tcl::get_boolean(*enable);
        if (!value) return make_error(value.error());
        web.enable = *value;
    }
    return web;
}

std::optional<std::string> page_key_of_value_name(const std::string& value_name) {
    // Registry names compare without regard to case; the page key keeps its spelling.
    if (value_name.size() < 7) return std::nullopt;
    std::string prefix = value_name.substr(0, 7);
    for (auto& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix != "plugin.") return std::nullopt;
    std::string rest = value_name.substr(7);
    return rest.substr(0, rest.find('.'));
}

} // namespace dovrel::service
