#pragma once
// The settings of the mail-to-SMS server: the fields of the "E-mail to SMS" settings page plus the
// limits that keep one client from exhausting the service. Read from the port's settings dictionary.

#include "bus/outgoing_backlog.h"
#include "runtime/result.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace dovrel::smtp {

// Bounds on what one client may send or hold; not on the page, fixed by the program (tests shrink them).
struct SmtpLimits {
    std::size_t max_message_bytes = 10 * 1024 * 1024;  // DATA beyond this is refused with 552
    std::size_t max_command_line = 512;                // RFC 5321 4.5.3.1.4, with CRLF
    std::size_t max_text_line = 1000;                  // RFC 5321 4.5.3.1.6, with CRLF
    std::size_t max_recipients = 100;                  // RCPT beyond this gets 452
    int max_sessions = 20;                             // further clients get 421 and are let go
    // One client address holds at most this many sessions; every session ends at the deadline, however
    // busy its client keeps it. When the address's share (or every session) is taken, its oldest session
    // gives way to the new client once it has run for yield_after, so clients that trickle bytes to
    // stay connected keep a newcomer out for seconds at most.
    int max_sessions_per_address = 5;
    std::chrono::milliseconds session_deadline = std::chrono::minutes(10);
    std::chrono::milliseconds yield_after = std::chrono::seconds(10);
    int max_transactions = 10;                         // mails per session; MAIL beyond this gets 421
    // SMS parts of any source not yet sent; RCPT beyond gets 452. The limit SOAP keeps too.
    std::size_t max_waiting_messages = service::kMaxWaitingParts;
    std::chrono::milliseconds idle_timeout = std::chrono::minutes(5);  // RFC 5321 4.5.3.2.7
};

struct SmtpSettings {
    bool enable = settings::smtp::kEnable.default_value == "1";
    std::uint16_t port = settings::default_number(settings::smtp::kPort);  // 0 picks a free port (tests)
    // Listen on 127.0.0.1 only. On by default so that a fresh port is no open SMS relay.
    bool localonly = settings::smtp::kLocalOnly.default_value == "1";
    std::string prefix{settings::smtp::kPrefix.default_value};
    SmtpLimits limits;
};

// Reads the page's dictionary (field name -> value); a field missing from it keeps its default.
// A value that is no boolean or no port number is an error.
Result<SmtpSettings> settings_from_page(const tcl::DictEntries& page);

// The page's settings from the port's settings dictionary (page key -> page dictionary text);
// nothing when the dictionary has no such page.
Result<std::optional<SmtpSettings>> settings_from_port(const tcl::DictEntries& settings_dictionary);

} // namespace dovrel::smtp
