/*
 * Reads settings out of a port's configuration. Pages are looked up by key, and a page's text is
 * parsed into fields when one field is asked for. Main and web settings are derived from those
 * fields. Values that do not parse keep their defaults, except for the SOAP page, which yields an
 * error. The key of a settings page is also recovered from a stored value name.
 */
#include "bus/port_configuration.h"

#include "runtime/ascii_text.h"
#include "runtime/text.h"


namespace dovrel::service {

std::optional<std::string> PortConfiguration::page(std::string_view key) const {
    // Linear search; with duplicate keys the first one wins.
    for (const auto& [k, v] : pages) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::optional<std::string> PortConfiguration::field(std::string_view page_key, std::string_view field_name) const {
    auto text = page(page_key);
    if (!text) return std::nullopt;
    auto fields = settings::PageFields::parse(*text);
    // A page that does not parse gives nullopt, the same as a missing page.
    if (!fields) return std::nullopt;
    return fields->stored(field_name);
}

// A three-element list: the port, the line parameters, and the pages merged into one dictionary.
std::string PortConfiguration::to_list() const { return tcl::merge_list({port, line_parameters, tcl::merge_dict(pages)}); }

MainSettings derive_main_settings(const PortConfiguration& config) {
    MainSettings main;
    if (auto limit = config.field(settings::general::kPage, settings::general::kLogSizeLimit)) {
        if (auto value = tcl::get_wide_int(*limit)) main.log_size_limit = *value;
    }
    if (auto disable = config.field(settings::general::kPage, settings::general::kDisableMenu)) {
        if (auto value = tcl::get_boolean(*disable)) main.tray_menu_disabled = *value;
    }
    if (auto suppress = config.field(settings::log_filter::kPage, settings::log_filter::kSuppress)) {
        // Only the ends are trimmed before splitting on '\n', so "  a\n\nb\n" becomes "a", "",
        // "b", with the inner empty line kept.
        std::string text(trim(*suppress, " \t\r\n\v\f"));
        if (!text.empty()) {
            size_t start = 0;
            while (true) {
                size_t end = text.find('\n', start);
                main.log_suppression.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    return main;
}

Result<WebSettings> derive_web_settings(const PortConfiguration& config) {
    WebSettings web;
    namespace soap = settings::soap;
    if (auto page = config.page(soap::kPage)) {
        // A missing page is fine, but a page that is not a dictionary turns the whole web settings
        // into an error.
        if (auto entries = tcl::split_dict(*page); !entries) {
            return make_error("Settings page " + std::string(soap::kPage) + " is not a valid dictionary (" +
                              entries.error() + "): the web service stays off");
        }
    }
    if (auto port = config.field(soap::kPage, soap::kPort)) web.port = *port;
    if (auto bind = config.field(soap::kPage, soap::kBind)) web.bind = *bind;
    if (auto enable = config.field(soap::kPage, soap::kEnable)) {
        auto value = tcl::get_boolean(*enable);
        // Port and bind are taken as text, while an enable value that is not a boolean is an
        // error.
        if (!value) return make_error(value.error());
        web.enable = *value;
    }
    return web;
}

std::optional<std::string> page_key_of_value_name(const std::string& value_name) {
    // Registry names compare without regard to case; the page key keeps its spelling.
    const std::size_t length = settings::kPageValuePrefix.size();
    // The prefix compares without regard to ASCII case.
    if (value_name.size() < length || !iequals_ascii(std::string_view(value_name).substr(0, length), settings::kPageValuePrefix)) {
        return std::nullopt;
    }
    std::string rest = value_name.substr(length);
    // The key runs up to the first dot: the prefix followed by "Soap.Port" gives "Soap". With no
    // dot, the whole rest is the key. A name equal to the prefix gives an empty key, not nullopt.
    return rest.substr(0, rest.find('.'));
}

} // namespace dovrel::service
