#pragma once
// Text helpers shared by every part: UTF-8 <-> UTF-16, lengths in 16-bit units, time stamps, and
// the text operations applied the way Tcl's string commands do them (trimming with Tcl's default
// white-space set, lower-casing, lengths and ranges counted in characters).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dovrel {

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);
// The length of a UTF-8 text in UTF-16 code units (what a Tcl 8.6 string length counts for BMP text).
size_t utf16_length(std::string_view utf8);

// Local time formatted "%Y/%m/%d %H:%M:%S".
std::string format_time_stamp(std::chrono::system_clock::time_point when);
// The current local time as "%Y/%m/%d %H:%M:%S".
std::string now();

// The ASCII upper- and lower-case forms (port names, topics, switches).
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// A recipient that names a phone number: an optional "+" followed by one or more digits. Every door
// that takes a recipient from outside checks it with this.
bool is_phone_number(std::string_view text);

// string trim / trimright with Tcl's default set (ASCII white space, NUL, and Unicode spaces).
std::string tcl_trim(std::string_view text);
std::string tcl_trim_right(std::string_view text);
// string tolower (Unicode simple case mapping, as Tcl_UtfToLower).
std::string tcl_lower(std::string_view text);
// Number of characters.
size_t char_length(std::string_view text);
// The first count characters.
std::string char_prefix(std::string_view text, size_t count);
// cutstr: a value of fewer than limit characters unchanged; else its first limit + 1 characters,
// then "...[" and the number of characters left out and " more chars]".
std::string cutstr(std::string_view value, size_t limit = 100);

} // namespace dovrel
