#include "gateways/pop3/pop3_settings.h"

namespace dovrel::pop3 {

namespace {

TlsMode tls_mode(const std::optional<std::string>& field, const std::string& port) {
    if (!field) {
        return port == "995" ? TlsMode::implicit : TlsMode::none;
    }
    if (*field == "starttls" || *field == "stls") return TlsMode::starttls;
    if (*field == "pop3s") return TlsMode::implicit;
    return TlsMode::none;
}

} // namespace

Pop3Settings read_pop3_settings(const std::optional<std::string>& page) {
    Pop3Settings settings;
    if (!page) {
        return settings;
    }
    settings.interval = default_interval;
    auto entries = tcl::split_dict(*page);
    if (!entries) {
        return settings;
    }
    std::optional<std::string> tls;
    for (const auto& [key, value] : *entries) {
        if (key == "enable") {
            settings.enable = tcl::get_boolean(value).value_or(false);
        } else if (key == "host") {
            settings.host = value;
        } else if (key == "port") {
            settings.port = value;
        } else if (key == "username") {
            settings.username = value;
        } else if (key == "password") {
            settings.password = value;
        } else if (key == "interval") {
            auto seconds = tcl::get_int(value);
            if (seconds && *seconds > 0) {
                settings.interval = *seconds;
            } else {
                settings.interval = default_interval;
                settings.warning = "Interval between checks \"" + value + "\" is not a positive number; checking every " +
                                   std::to_string(default_interval) + " seconds";
            }
        } else if (key == "tls") {
            tls = value;
        }
    }
    settings.tls = tls_mode(tls, settings.port);
    return settings;
}

std::optional<std::string> find_pop3_page(const tcl::DictEntries& pages) {
    for (const auto& [key, value] : pages) {
        if (key == settings_page_key) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace dovrel::pop3
