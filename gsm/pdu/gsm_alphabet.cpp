/*
 * Converts between UTF-16 text and GSM 7-bit septets. Decoding indexes the default table directly
 * and searches the ten-entry extension table after an escape. Encoding goes through one reverse
 * table of 65536 codes, built on first use from the same two tables, so both directions agree.
 * engsm writes an extension character as an escape pair and gives nothing as soon as one unit has
 * no code. degsm carries a pending escape from one septet to the next.
 */
#include "gsm/pdu/gsm_alphabet.h"

#include <array>

namespace dovrel::gsm::pdu {

namespace {

// 3GPP TS 23.038 default alphabet, septet -> UTF-16 unit.
constexpr std::array<char16_t, 128> kDefault = {
    u'@',    u'\u00A3', u'$',     u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',  u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',    u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u'\u00A0', u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ', u'!', u'"', u'#', u'\u00A4', u'%', u'&', u'\'',
    u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
    u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'\u00A1', u'A', u'B', u'C', u'D', u'E', u'F', u'G',
    u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W',
    u'X', u'Y', u'Z', u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a', u'b', u'c', u'd', u'e', u'f', u'g',
    u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w',
    u'x', u'y', u'z', u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

// One extension-table entry: the septet that follows the escape, and the character it stands for.
struct Extension {
    std::uint8_t septet;
    char16_t character;
};

constexpr std::array<Extension, 10> kExtension = {{
    {10, u'\f'}, {20, u'^'}, {40, u'{'}, {41, u'}'}, {47, u'\\'},
    {60, u'['}, {61, u'~'}, {62, u']'}, {64, u'|'}, {101, u'\u20AC'},
}};

// Unit -> septets: 0 = none, 1..128 = default septet + 1, 0x100 | septet = escape pair.
// Built once as the exact inverse of the two tables above.
class EncodeTable {
public:
    EncodeTable() : m_codes(0x10000, 0) {
        for (std::uint8_t s = 0; s < 128; ++s) {
            // Septet 27 is the escape, so its listed character U+00A0 gets no code and engsm
            // refuses it.
            if (s != kEscape) m_codes[kDefault[s]] = static_cast<std::uint16_t>(s + 1);
        }
        // Example: U+20AC is stored as 0x100 | 101 = 0x165; engsm sees bit 0x100 and writes 27,
        // then 0x165 & 0x7F = 101.
        for (const auto& e : kExtension) m_codes[e.character] = static_cast<std::uint16_t>(0x100 | e.septet);
    }
    // Code 0 can mean none because default septets are stored one higher: '@', which is septet 0,
    // is stored as 1.
    std::uint16_t code(char16_t unit) const { return m_codes[unit]; }

private:
    std::vector<std::uint16_t> m_codes;
};

// The table is a function-local static, so it is built once on the first call and shared by every
// later call.
const EncodeTable& encode_table() {
    static const EncodeTable table;
    return table;
}

} // namespace

// The mask keeps any byte inside the 128 entries, so 0x80 reads as septet 0.
char16_t default_character(std::uint8_t septet) { return kDefault[septet & 0x7F]; }

std::optional<char16_t> extension_character(std::uint8_t septet) {
    for (const auto& e : kExtension) {
        if (e.septet == septet) return e.character;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> engsm(std::u16string_view text) {
    const EncodeTable& table = encode_table();
    std::vector<std::uint8_t> septets;
    septets.reserve(text.size());
    for (char16_t unit : text) {
        const std::uint16_t code = table.code(unit);
        if (code == 0) return std::nullopt;
        if (code & 0x100) {
            septets.push_back(kEscape);
            septets.push_back(static_cast<std::uint8_t>(code & 0x7F));
        } else {
            septets.push_back(static_cast<std::uint8_t>(code - 1));
        }
    }
    return septets;
}

std::u16string degsm(std::span<const std::uint8_t> septets) {
    std::u16string text;
    text.reserve(septets.size());
    bool escaped = false;
    for (std::uint8_t septet : septets) {
        // The top bit is dropped first, so a byte 0x9B is taken as the escape septet.
        septet &= 0x7F;
        // A second escape right after the first only keeps the flag set, so 27 27 101 decodes as
        // U+20AC.
        if (septet == kEscape) {
            escaped = true;
            continue;
        }
        if (escaped) {
            escaped = false;
            // An unassigned extension position falls back to the default alphabet (TS 23.038 6.2.1.1).
            text += extension_character(septet).value_or(default_character(septet));
        } else {
            text += default_character(septet);
        }
    }
    return text;
}

} // namespace dovrel::gsm::pdu
