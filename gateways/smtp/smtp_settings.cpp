#include "gateways/smtp/smtp_settings.h"

namespace dovrel::smtp {

Result<SmtpSettings> settings_from_page(const tcl::DictEntries& page) {
    SmtpSettings settings;
    for (const auto& [key, value] : page) {
        if (key == "enable" || key == "localonly") {
            auto flag = tcl::get_boolean(value);
            if (!flag) {
                return make_error(flag.error());
            }
            (key == "enable" ? settings.enable : settings.localonly) = *flag;
        } else if (key == "port") {
            auto number = tcl::get_int(value);
            if (!number || *number < 0 || *number > 65535) {
                return make_error("expected a TCP port number but got \"" + value + "\"");
            }
            settings.port = static_cast<std::uint16_t>(*number);
        } else if (key == "prefix") {
            settings.prefix = value;
        }
    }
    return settings;
}

Result<std::optional<SmtpSettings>> settings_from_port(const tcl::DictEntries& settings_dictionary) {
    for (const auto& [key, value] : settings_dictionary) {
        if (key != settings_page_key) {
            continue;
        }
        auto page = tcl::split_dict(value);
        if (!page) {
            return make_error(page.error());
        }
        auto settings = settings_from_page(*page);
        if (!settings) {
            return make_error(settings.error());
        }
        return std::optional<SmtpSettings>(std::move(*settings));
    }
    return std::optional<SmtpSettings>();
}

} // namespace dovrel::smtp
