/*
 * Renders modem traffic for the log: control octets become visible tags, and any line that starts
 * by setting the PIN is replaced whole by pin_hidden_text.
 */
#include "gsm/at/at_log_text.h"

#include <cstdio>

namespace dovrel::gsm {

namespace {

bool sets_pin(std::string_view line) {
    // The echo may come back in lower case; "AT+CPIN?" and "+CPIN: READY" carry no secret.
    std::string upper;
    // Only the first 8 characters, the length of "AT+CPIN=", are upper-cased for the prefix test.
    for (char c : line.substr(0, 8)) {
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // A prefix test: "AT+CPIN?" differs at the eighth character and is logged as it is.
    return upper.rfind("AT+CPIN=", 0) == 0;
}

} // namespace

std::string at_log_text(std::string_view line) {
    if (sets_pin(line)) {
        return std::string(pin_hidden_text);
    }
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        // Unsigned, so octets of 0x80 and above fall through to the plain copy instead of
        // comparing as negative.
        auto u = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "<CR>";
        } else if (c == '\n') {
            out += "<LF>";
        } else if (u == 26) {
            out += "<Ctrl-Z>";
        } else if (u == 27) {
            out += "<ESC>";
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            // For example octet 7 becomes "<0x07>".
            std::snprintf(buf, sizeof buf, "<0x%02X>", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace dovrel::gsm
