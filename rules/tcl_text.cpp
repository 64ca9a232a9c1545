/*
 * Implements Tcl-compatible text helpers on UTF-8 strings. Trimming walks characters in from each
 * end, decoding each with a small UTF-8 reader and testing it against Tcl's default trim set.
 * Lengths and prefixes count lead bytes. Lower-casing and boolean and integer parsing call the Tcl
 * library directly after process initialization, and cutstr combines the counting helpers to
 * shorten long values.
 */
#include "rules/tcl_text.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel::rules {

namespace {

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
char32_t decode(std::string_view text, size_t begin, size_t end) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(begin);
    // The lead byte gives the width: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4,
    // and anything else (a stray continuation byte, or 0xF8 and above) is 0. A width that differs
    // from the span read counts as malformed.
    size_t width = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (width == 0 || width != end - begin) return 0xfffd;
    if (width == 1) return lead;
    // Keeps the payload bits of the lead byte. For example, "é" (C3 A9) masks C3 with 0x1f to give
    // 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
    char32_t code = lead & (0x7f >> width);
    for (size_t i = begin + 1; i < end; ++i) code = (code << 6) | (byte(i) & 0x3f);
    return code;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Length in bytes of the character that ends at end (exclusive), and its code point.
size_t last_char(std::string_view text, size_t end, char32_t& code) {
    size_t start = end - 1;
    while (start > 0 && is_continuation(text[start]) && end - start < 4) --start;
    code = decode(text, start, end);
    return end - start;
}

size_t first_char(std::string_view text, size_t begin, char32_t& code) {
    size_t end = begin + 1;
    while (end < text.size() && is_continuation(text[end]) && end - begin < 4) ++end;
    code = decode(text, begin, end);
    return end - begin;
}

size_t trimmed_end(std::string_view text) {
    size_t end = text.size();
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
    // The end is found first, so the forward scan stops there; text that is all white space yields
    // an empty result without a second scan.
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
    // Tcl_UtfToLower lowers a NUL-terminated buffer in place and returns the new byte length,
    // which the resize then applies.
    copy.push_back('\0');
    int length = Tcl_UtfToLower(copy.data());
    copy.resize(static_cast<size_t>(length));
    return copy;
}

size_t char_length(std::string_view text) {
    size_t count = 0;
    for (char c : text) {
        // Counts every byte that is not a continuation byte, so each lead byte of a malformed
        // sequence still counts as one character.
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
    }
    return count;
}

std::string char_prefix(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            // Cuts before the lead byte of character number count; for example, count 2 on "aéb"
            // stops at byte 3 and returns "aé".
            if (seen == count) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

namespace {

// A Tcl object for one call, released on scope exit.
class TempObj {
public:
    explicit TempObj(std::string_view text)
        : m_obj(Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))) {
        Tcl_IncrRefCount(m_obj);
    }
    ~TempObj() { Tcl_DecrRefCount(m_obj); }
    TempObj(const TempObj&) = delete;
    TempObj& operator=(const TempObj&) = delete;
    Tcl_Obj* get() const { return m_obj; }

private:
    Tcl_Obj* m_obj;
};

} // namespace

Result<bool> tcl_boolean(std::string_view text) {
    tcl::ensure_process_init();
    TempObj obj(text);
    int value = 0;
    // With a null interpreter the failure leaves no message, so the error text is built here.
    if (Tcl_GetBooleanFromObj(nullptr, obj.get(), &value) != TCL_OK) {
        return make_error("expected boolean value but got \"" + std::string(text) + "\"");
    }
    return value != 0;
}

Result<std::int64_t> tcl_wide_int(std::string_view text) {
    tcl::ensure_process_init();
    TempObj obj(text);
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj.get(), &value) != TCL_OK) {
        return make_error("expected integer but got \"" + std::string(text) + "\"");
    }
    return static_cast<std::int64_t>(value);
}

std::string cutstr(std::string_view value, size_t limit) {
    size_t length = char_length(value);
    // For example, with limit 100 a value of 99 characters passes unchanged, and one of 150
    // characters keeps its first 101 and adds "...[49 more chars]".
    if (length < limit) return std::string(value);
    size_t shown = limit + 1;
    size_t left_out = length > shown ? length - shown : 0;
    return char_prefix(value, shown) + "...[" + std::to_string(left_out) + " more chars]";
}

} // namespace dovrel::rules
