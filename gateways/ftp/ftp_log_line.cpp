/*
 * Parses one line of the gateway's message log into date, time, sender, recipient and text. It
 * also builds the service log's text and the incoming message record from a parsed line. Every
 * field after the date is cut at a tab by take_field, and each must be non-empty and followed by a
 * tab, so text, which may be empty or hold tabs, is always the remainder.
 */
#include "gateways/ftp/ftp_log_line.h"

#include <algorithm>

namespace dovrel::gateways {

namespace {

// The field up to the next tab (not empty, no tab); moves rest past that tab.
std::optional<std::string> take_field(std::string_view& rest) {
    // A tab at position 0 means an empty field. No tab at all means the field would be the last
    // one, with no text after it. Both cases are refused.
    const size_t tab = rest.find('\t');
    if (tab == 0 || tab == std::string_view::npos)
        return std::nullopt;
    std::string field(rest.substr(0, tab));
    rest.remove_prefix(tab + 1);
    return field;
}

} // namespace

std::optional<FtpLogLine> parse_ftp_log_line(std::string_view line) {
    FtpLogLine out;
    // The date ends at the first tab or blank. A line that starts with either, or contains
    // neither, is refused.
    const size_t gap = line.find_first_of("\t ");
    if (gap == 0 || gap == std::string_view::npos)
        return std::nullopt;
    out.date = std::string(line.substr(0, gap));
    std::string_view rest = line.substr(gap + 1);
    auto time = take_field(rest);
    // Each field is taken only if the one before it succeeded, so checking recipient alone covers
    // all three. For example, "D T\tS\tR\tA\tB" gives date D, time T, sender S, recipient R and
    // text "A\tB".
    auto sender = time ? take_field(rest) : std::nullopt;
    auto recipient = sender ? take_field(rest) : std::nullopt;
    if (!recipient)
        return std::nullopt;
    out.time = std::move(*time);
    out.sender = std::move(*sender);
    out.recipient = std::move(*recipient);
    out.text = std::string(rest);
    return out;
}

std::string FtpLogLine::log_text() const {
    return date + " " + time + " " + sender + " " + recipient + " " + text;
}

IncomingRecord FtpLogLine::record() const {
    std::string stamp = date;
    // Dashes in the date become slashes, so "Y-M-D" is stamped as "Y/M/D" followed by a blank and
    // the time.
    std::replace(stamp.begin(), stamp.end(), '-', '/');
    return IncomingRecord({{"text", text}, {"peer", sender}, {"timestamp", stamp + " " + time}, {"smsc", "CLICKATELL"}});
}

} // namespace dovrel::gateways
