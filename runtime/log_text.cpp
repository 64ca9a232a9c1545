/*
 * Turns any bytes into text for the port's log, the status line and standard error. Each public
 * function builds its string through append_message or append_one_line. Both copy the text
 * unchanged when every byte is printable ASCII or tab. Otherwise they walk it with append_shown,
 * which escapes controls and bytes that are not valid UTF-8, and hands each line break to a
 * callback: line_end plus the continuation indent for messages, a literal \n for one-line text.
 */
#include "runtime/log_text.h"

#include <cstdio>

namespace dovrel {

namespace {

// Printable ASCII 0x20 to 0x7e plus tab pass unchanged; 0x7f (DEL) is not plain, so it gets
// escaped.
bool plain_byte(unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; }

// Writes value as exactly digits lowercase hex digits, highest nibble first: 0x85 with 4 digits
// gives 0085 (shifts 12, 8, 4, 0), and 0x1b with 2 digits gives 1b.
void append_escape(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

// The length of the valid UTF-8 sequence of two bytes or more that starts at pos, or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(pos);
    std::size_t length = 0;
    // low and high bound only the second byte; the lead byte can narrow them just below, and later
    // bytes only need the 10xxxxxx form.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4;
    else return 0;
    // Overlong forms, UTF-16 surrogates and code points beyond U+10FFFF are not UTF-8.
    if (lead == 0xe0) low = 0xa0;
    else if (lead == 0xed) high = 0x9f;
    else if (lead == 0xf0) low = 0x90;
    else if (lead == 0xf4) high = 0x8f;
    // A sequence cut off by the end of the text is invalid, so its lead byte is escaped on its
    // own.
    if (pos + length > text.size()) return 0;
    if (at(pos + 1) < low || at(pos + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(pos + i) & 0xc0) != 0x80) return 0;
    }
    return length;
}

// Appends text with every control character but tab, and every byte that is not UTF-8, escaped; a
// line break is handed to line_break.
template <typename LineBreak>
void append_shown(std::string& out, std::string_view text, LineBreak line_break) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plain_byte(c)) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\r' || c == '\n') {
            line_break(out);
            // CR LF counts as one break, while CR or LF alone counts as one each; so LF LF gives
            // two breaks and an empty continuation line.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c < 0x80) {
            append_escape(out, "\\x", c, 2);
            ++i;
        } else if (const std::size_t length = utf8_sequence_length(text, i); length == 0) {
            append_escape(out, "\\x", c, 2);
            ++i;
        } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            append_escape(out, "\\u", static_cast<unsigned char>(text[i + 1]), 4);
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

// The fast path: text with nothing to escape or break is appended in one piece.
bool all_plain(std::string_view text) {
    for (char c : text) {
        if (!plain_byte(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

void append_message(std::string& out, std::string_view message, std::string_view line_end) {
    if (all_plain(message)) {
        out.append(message);
        return;
    }
    append_shown(out, message, [line_end](std::string& text) {
        text.append(line_end);
        text.append(kLogContinuationIndent);
    });
}

void append_one_line(std::string& out, std::string_view text) {
    if (all_plain(text)) {
        out.append(text);
        return;
    }
    append_shown(out, text, [](std::string& shown) { shown += "\\n"; });
}

} // namespace

std::string log_message_text(std::string_view message, std::string_view line_end) {
    std::string out;
    append_message(out, message, line_end);
    return out;
}

std::string log_entry(std::string_view stamp, std::string_view topic, std::string_view message) {
    std::string line;
    // The 6 covers " <", "> " and the final CR LF; escapes and continuation lines may grow the
    // string past this.
    line.reserve(stamp.size() + topic.size() + message.size() + 6);
    line.append(stamp);
    line += " <";
    append_one_line(line, topic);
    line += "> ";
    append_message(line, message, "\r\n");
    line += "\r\n";
    return line;
}

std::string one_line_text(std::string_view text) {
    std::string out;
    append_one_line(out, text);
    return out;
}

std::string error_output_line(std::string_view message) {
    std::string line;
    append_message(line, message, "\n");
    line += '\n';
    return line;
}

void print_error_output(std::string_view message) {
    const std::string line = error_output_line(message);
    // One write, so that the lines of two threads do not mix.
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace dovrel
