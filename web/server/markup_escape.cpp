#include "web/server/markup_escape.h"

namespace dovrel::web {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Utf8Char {
    std::size_t length;  // 0: no well-formed character starts here
    char32_t code;
};

// The character at text[at] (a lead byte of 0x80 or more). Overlong forms, surrogates and cut
// sequences are not well-formed.
Utf8Char decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {length, code};
}

std::string escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        // A parser turns a literal CR into LF, and in an attribute every line break and tab into a
        // blank: as references they arrive as they were sent.
        case '\r': out += "&#13;"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += kReplacement;
            } else if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
            } else if (const Utf8Char ch = decode_at(text, i); ch.length == 0) {
                out += kReplacement;  // one for each byte of a malformed sequence
            } else {
                const bool carried = ch.code != 0xFFFE && ch.code != 0xFFFF;
                out += carried ? text.substr(i, ch.length) : kReplacement;
                i += ch.length - 1;
            }
        }
    }
    return out;
}

} // namespace

std::string escape_text(std::string_view text) { return escape(text, false); }
std::string escape_attribute(std::string_view text) { return escape(text, true); }

} // namespace dovrel::web
