/*
 * Turns a port's stored settings dictionary into SmtpSettings. settings_from_port finds the page
 * entry and splits its text, then settings_from_page parses the two flags and the port and sets
 * the prefix. The first parse failure ends the read as an error, and limits are never read from
 * the page.
 */
#include "gateways/smtp/smtp_settings.h"

#include "runtime/page_fields.h"

namespace dovrel::smtp {

namespace smtp_keys = settings::smtp;

Result<SmtpSettings> settings_from_page(const tcl::DictEntries& entries) {
    const settings::PageFields fields(entries);
    SmtpSettings read;
    // Each pair binds a field key to the member it sets, so both flags share one parse; a bad
    // first flag returns before the second is read.
    for (auto [field, flag] : {std::pair{smtp_keys::kEnable, &read.enable}, std::pair{smtp_keys::kLocalOnly, &read.localonly}}) {
        if (auto value = fields.stored(field)) {
            auto parsed = tcl::get_boolean(*value);
            if (!parsed) {
                return make_error(parsed.error());
            }
            *flag = *parsed;
        }
    }
    if (auto value = fields.stored(smtp_keys::kPort)) {
        auto number = tcl::get_int(*value);
        // The range is checked before the cast, so -1 or 65536 is refused instead of wrapping into
        // the 16-bit field; 0 passes.
        if (!number || *number < 0 || *number > 65535) {
            return make_error("expected a TCP port number but got \"" + *value + "\"");
        }
        read.port = static_cast<std::uint16_t>(*number);
    }
    read.prefix = fields.value(smtp_keys::kPrefix);
    return read;
}

Result<std::optional<SmtpSettings>> settings_from_port(const tcl::DictEntries& settings_dictionary) {
    // The loop returns on the first page entry, so a duplicate page key later in the dictionary is
    // never read.
    for (const auto& [key, value] : settings_dictionary) {
        if (key != smtp_keys::kPage) {
            continue;
        }
        auto entries = tcl::split_dict(value);
        if (!entries) {
            return make_error(entries.error());
        }
        auto read = settings_from_page(*entries);
        if (!read) {
            return make_error(read.error());
        }
        return std::optional<SmtpSettings>(std::move(*read));
    }
    // No page is not an error, only an empty optional.
    return std::optional<SmtpSettings>();
}

} // namespace dovrel::smtp
