#pragma once
// One line of the gateway's message log: date, a tab or blank, time, tab, sender, tab, recipient,
// tab, text (the rest of the line, tabs included).

#include "runtime/message_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::gateways {

struct FtpLogLine {
    std::string date;
    std::string time;
    std::string sender;
    std::string recipient;
    std::string text;

    // The service log's text: the five fields joined by single blanks.
    std::string log_text() const;
    // The incoming message: text, peer, timestamp (date with "/" for "-", a blank, time), smsc.
    IncomingRecord record() const;
};

// nullopt for a line of any other shape.
std::optional<FtpLogLine> parse_ftp_log_line(std::string_view line);

} // namespace dovrel::gateways
