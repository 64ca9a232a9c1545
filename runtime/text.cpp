/*
 * Converts text between UTF-8 and UTF-16, turning malformed input into U+FFFD, and holds the
 * helpers the rest of the runtime shares: local time stamps, ASCII case, a phone-number check,
 * Tcl-style trimming and lower-casing, character counts and cutstr's shortening for the log. The
 * converters decode one code point at a time with decode_utf8 and encode with append_utf8 or a
 * surrogate pair. The trimmers use a second decoder that reads whole byte spans from either end of
 * the text. Only tcl_lower calls into libtcl.
 */
#include "runtime/text.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

#include <ctime>

namespace dovrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from utf8 at pos; advances pos. Malformed input yields U+FFFD and skips one byte.
char32_t decode_utf8(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte fixes how many continuation bytes follow and the smallest code point that
    // length may carry; for example C0 80 decodes to 0, below 0x80, and is refused as overlong.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else { ++pos; return kReplacement; }
    // The last continuation byte sits at pos + extra and must lie inside the text; for the single
    // byte C3, 0 + 1 >= 1, so it yields U+FFFD and moves on by one byte.
    if (pos + static_cast<size_t>(extra) >= s.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        unsigned char cc = byte(pos + static_cast<size_t>(i));
        // Every failure advances by only one byte, so the bytes that follow are decoded again on
        // their own.
        if ((cc & 0xC0) != 0x80) { ++pos; return kReplacement; }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, values beyond U+10FFFF and UTF-16 surrogate values written as UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return kReplacement; }
    pos += static_cast<size_t>(extra) + 1;
    return cp;
}

// Writes 1 to 4 bytes; callers pass only values up to U+10FFFF that are not surrogates.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    // UTF-16 never has more units than the UTF-8 text has bytes: one byte gives one unit, and four
    // bytes give two.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = decode_utf8(utf8, pos);
        // A code point above the 16-bit plane becomes a surrogate pair; for U+1F600, 0xF600 >> 10
        // = 0x3D gives D83D and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A pair is joined only when a high surrogate is directly followed by a low one; any other
        // surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

size_t utf16_length(std::string_view utf8) { return utf8_to_utf16(utf8).size(); }

std::string format_time_stamp(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Uses the reentrant POSIX localtime_r, which fills the caller's own tm.
    localtime_r(&t, &local);
    char buffer[32];
    // The format yields 19 characters, well within the buffer.
    std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
    return buffer;
}

std::string now() { return format_time_stamp(std::chrono::system_clock::now()); }

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // Only the bytes a to z change; the bytes of multi-byte UTF-8 characters lie outside that
        // range and stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

bool is_phone_number(std::string_view text) {
    // Only one leading "+" is dropped, so "+" alone and "++1" are both refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

namespace {

// The set holds the ASCII white space, NUL, U+0085, no-break spaces, the Unicode spaces U+2000 to
// U+200B and a few others, and U+FEFF.
bool is_tcl_trim_char(char32_t c) {
    switch (c) {
    case 0x00: case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20:
    case 0x85: case 0xa0: case 0x1680: case 0x180e:
    case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000: case 0xfeff:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200b;
    }
}

// Decodes the UTF-8 sequence text[begin, end); a malformed one reads as U+FFFD.
char32_t decode_sequence(std::string_view text, size_t begin, size_t end) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(begin);
    // Width comes from the lead byte alone; a continuation byte or an invalid lead gives 0, and a
    // span of any other length reads as U+FFFD.
    size_t width = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (width == 0 || width != end - begin) return 0xfffd;
    if (width == 1) return lead;
    // The mask keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for
    // 4.
    char32_t code = lead & (0x7f >> width);
    for (size_t i = begin + 1; i < end; ++i) code = (code << 6) | (byte(i) & 0x3f);
    return code;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Length in bytes of the character that ends at end (exclusive), and its code point.
size_t last_char(std::string_view text, size_t end, char32_t& code) {
    // Steps back over at most three continuation bytes and never below the start of the text.
    size_t start = end - 1;
    while (start > 0 && is_continuation(text[start]) && end - start < 4) --start;
    code = decode_sequence(text, start, end);
    return end - start;
}

size_t first_char(std::string_view text, size_t begin, char32_t& code) {
    size_t end = begin + 1;
    while (end < text.size() && is_continuation(text[end]) && end - begin < 4) ++end;
    code = decode_sequence(text, begin, end);
    return end - begin;
}

size_t trimmed_end(std::string_view text) {
    size_t end = text.size();
    // U+FFFD is not a trim character, so a malformed span ends the scan as any other character
    // would.
    while (end > 0) {
        char32_t code = 0;
        size_t width = last_char(text, end, code);
        if (!is_tcl_trim_char(code)) break;
        end -= width;
    }
    return end;
}

} // namespace

std::string tcl_trim_right(std::string_view text) { return std::string(text.substr(0, trimmed_end(text))); }

std::string tcl_trim(std::string_view text) {
    // The end is found first and the front scan stops there, so a text made only of spaces comes
    // out empty and the two scans never cross.
    size_t end = trimmed_end(text);
    size_t begin = 0;
    while (begin < end) {
        char32_t code = 0;
        size_t width = first_char(text, begin, code);
        if (!is_tcl_trim_char(code)) break;
        begin += width;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string tcl_lower(std::string_view text) {
    tcl::ensure_process_init();
    std::string copy(text);
    // Tcl_UtfToLower lowers a NUL-terminated string in place and returns its new length in bytes,
    // which can be shorter; the resize drops the NUL and any slack.
    copy.push_back('\0');
    int length = Tcl_UtfToLower(copy.data());
    copy.resize(static_cast<size_t>(length));
    return copy;
}

size_t char_length(std::string_view text) {
    size_t count = 0;
    for (char c : text) {
        // Counts every byte that is not a continuation byte: "ä€" is 5 bytes and 2 characters.
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
    }
    return count;
}

std::string char_prefix(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            // Cuts at the lead byte of character count + 1, so multi-byte characters are never
            // split; a count of at least the length returns the whole text.
            if (seen == count) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

std::string cutstr(std::string_view value, size_t limit) {
    size_t length = char_length(value);
    // A value of exactly limit characters goes on, showing limit + 1 characters, which is all of
    // it.
    if (length < limit) return std::string(value);
    size_t shown = limit + 1;
    // When length equals limit, shown is one more than length, so left_out stays 0 instead of
    // wrapping: 100 characters at limit 100 give "...[0 more chars]".
    size_t left_out = length > shown ? length - shown : 0;
    return char_prefix(value, shown) + "...[" + std::to_string(left_out) + " more chars]";
}

} // namespace dovrel
