#pragma once
// The GSM 7-bit default alphabet and its extension table (3GPP TS 23.038, no national shift tables).
// Texts are sequences of UTF-16 units; a character outside both tables cannot be written in 7-bit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::gsm::pdu {

// The escape septet: the septet after it is read from the extension table.
inline constexpr std::uint8_t kEscape = 27;

// The septets of a text, in order, each extension character as the pair 27 and its septet.
// Nothing when any unit has no 7-bit form (then the caller decides between UCS2 and an error).
std::optional<std::vector<std::uint8_t>> engsm(std::u16string_view text);

// The text of a septet list. An escape before a septet the extension table lacks yields that
// septet's default-alphabet character; an escape at the very end yields nothing.
std::u16string degsm(std::span<const std::uint8_t> septets);

// The default-alphabet character of septet 0..127 (septet 27 gives U+00A0, as the standard lists it).
char16_t default_character(std::uint8_t septet);
// The extension-table character after an escape, or nothing for an unassigned position.
std::optional<char16_t> extension_character(std::uint8_t septet);

} // namespace dovrel::gsm::pdu
