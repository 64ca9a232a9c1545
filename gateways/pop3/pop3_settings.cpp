/*
 * Turns the settings page's dictionary text into Pop3Settings. Fields are read through PageFields,
 * enable and interval are checked with Tcl's boolean and integer rules, and the TLS mode comes
 * from the tls field or else from the port.
 */
#include "gateways/pop3/pop3_settings.h"

#include "runtime/page_fields.h"

namespace dovrel::pop3 {

namespace pop3_keys = settings::pop3;

namespace {

TlsMode tls_mode(const std::optional<std::string>& field, const std::string& port) {
    if (!field) {
        // The port is compared as text: "995" means POP3S, but "0995" does not.
        return port == "995" ? TlsMode::implicit : TlsMode::none;
    }
    if (*field == "starttls" || *field == "stls") return TlsMode::starttls;
    if (*field == "pop3s") return TlsMode::implicit;
    return TlsMode::none;
}

} // namespace

Pop3Settings read_pop3_settings(const std::optional<std::string>& text) {
    Pop3Settings read;
    if (!text) {
        return read;
    }
    read.interval = kDefaultInterval;
    // Text that does not parse gives empty fields, so every value falls back to its default.
    const settings::PageFields fields = settings::PageFields::parse(*text).value_or(settings::PageFields());
    read.enable = tcl::get_boolean(fields.stored(pop3_keys::kEnable).value_or("")).value_or(false);
    read.host = fields.value(pop3_keys::kHost);
    read.port = fields.value(pop3_keys::kPort);
    read.username = fields.value(pop3_keys::kUserName);
    read.password = fields.value(pop3_keys::kPassword);
    // An absent interval keeps the default without a warning; only an interval that is present but
    // unusable warns.
    if (auto interval = fields.stored(pop3_keys::kInterval)) {
        auto seconds = tcl::get_int(*interval);
        if (seconds && *seconds > 0) {
            read.interval = *seconds;
        } else {
            read.warning = "Interval between checks \"" + *interval + "\" is not a positive number; checking every " +
                               std::to_string(kDefaultInterval) + " seconds";
        }
    }
    read.tls = tls_mode(fields.stored(pop3_keys::kTls), read.port);
    return read;
}

std::optional<std::string> find_pop3_page(const tcl::DictEntries& pages) {
    for (const auto& [key, value] : pages) {
        if (key == pop3_keys::kPage) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace dovrel::pop3
