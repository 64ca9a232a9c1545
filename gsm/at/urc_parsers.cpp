/*
 * Sorts unsolicited modem lines by their prefix and extracts the number and type from a +CLIP
 * line.
 */
#include "gsm/at/urc_parsers.h"

#include <charconv>

namespace dovrel::gsm {

UnsolicitedKind classify_unsolicited(std::string_view line) {
    if (line.starts_with("+CMTI:")) {
        return UnsolicitedKind::CmtiNotice;
    }
    if (line.starts_with("+CMT:")) {
        // A +CMT naming "ME" only reports a stored message; any other +CMT announces a PDU on the
        // next line.
        return line.find("\"ME\"") != std::string_view::npos ? UnsolicitedKind::CmtNotice
                                                             : UnsolicitedKind::CmtPduHeader;
    }
    if (line.starts_with("+CLIP:")) {
        return UnsolicitedKind::Clip;
    }
    return UnsolicitedKind::None;
}

std::optional<CallerId> parse_clip(std::string_view line) {
    if (!line.starts_with("+CLIP:")) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(6);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() != '"') {
        return std::nullopt;
    }
    std::size_t close = rest.find('"', 1);
    // close == 1 means empty quotes, a call with no number, which yields nothing.
    if (close == std::string_view::npos || close == 1) {
        return std::nullopt;
    }
    CallerId id;
    id.number = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    if (rest.empty() || rest.front() != ',') {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    // The type must follow the comma directly, since from_chars skips no blanks; it stops at the
    // first non-digit, so "+CLIP: \"0123\",129,,,,0" gives number "0123" and type 129.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id.type);
    if (ec != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    return id;
}

} // namespace dovrel::gsm
