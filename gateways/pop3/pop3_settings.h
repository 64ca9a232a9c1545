#pragma once
// The mailbox settings of the POP3 reception: the fields of the "Get SMS by e-mail" settings page,
// read the way the reception uses them.

#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dovrel::pop3 {

// Seconds between checks when the page gives no usable interval, and when the port has no page.
inline constexpr int kDefaultInterval = settings::default_number(settings::pop3::kInterval);
inline constexpr int kIntervalWithoutPage = 300;

enum class TlsMode {
    none,      // plain POP3
    starttls,  // POP3 with STLS before the login; refused when the server cannot
    implicit,  // POP3S: TLS from the first byte
};

struct Pop3Settings {
    bool enable = false;
    std::string host;
    std::string port{settings::pop3::kPort.default_value};  // as typed; checked when connecting
    std::string username;
    std::string password;
    int interval = kIntervalWithoutPage;
    TlsMode tls = TlsMode::none;
    // Set when a field had to fall back to its default; the reception logs it.
    std::string warning;

    bool operator==(const Pop3Settings&) const = default;
};

// The settings from the page's dictionary text; nullopt (no page) gives the interval 300 and nothing
// enabled. A page that is no dictionary counts as an empty page. `enable` that is no boolean counts as
// off; an interval that is no positive integer falls back to 60 seconds with a warning; `tls` is
// "starttls" or "pop3s", anything else plain POP3, except that port 995 without `tls` means POP3S.
Pop3Settings read_pop3_settings(const std::optional<std::string>& page);

// The page's text from a port's settings dictionary (page key -> page dictionary), if present.
std::optional<std::string> find_pop3_page(const tcl::DictEntries& pages);

} // namespace dovrel::pop3
