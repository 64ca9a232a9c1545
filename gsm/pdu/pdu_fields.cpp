/*
 * Converts between PDU hex text and octets, and reads or builds the separate fields of a PDU.
 * OctetReader walks a span with a cursor that never passes its end, and uh_chunks uses it to split
 * a user data header into type, length and data elements. decode_addr turns type and value octets
 * into a number or a sender name, and encode_addr builds the length, type and swapped-BCD octets
 * of an address field.
 */
#include "gsm/pdu/pdu_fields.h"

#include "runtime/ascii_text.h"
#include "gsm/pdu/gsm_alphabet.h"
#include "gsm/pdu/septet_packing.h"
#include "runtime/text.h"

namespace dovrel::gsm::pdu {

namespace {

// The longest address value accepted: 10 octets of digits.
constexpr std::size_t kMaxAddressDigits = 20;

} // namespace

// The length limit is checked before parity, so an overlong odd text reports its length; each pair
// is read high digit first.
Result<std::vector<std::uint8_t>> hex_to_bytes(std::string_view hex) {
    if (hex.size() > kMaxPduHexLength) return make_error("PDU too long: " + std::to_string(hex.size()) + " hex digits");
    if (hex.size() % 2 != 0) return make_error("PDU has an odd number of hex digits");
    std::vector<std::uint8_t> octets;
    octets.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_value(hex[i]);
        const int low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return make_error("PDU holds a character that is no hex digit");
        octets.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return octets;
}

std::string bytes_to_hex(std::span<const std::uint8_t> octets) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * octets.size());
    for (std::uint8_t octet : octets) {
        hex += kDigits[octet >> 4];
        hex += kDigits[octet & 0x0F];
    }
    return hex;
}

std::optional<std::uint8_t> OctetReader::read1() {
    if (m_pos >= m_octets.size()) return std::nullopt;
    return m_octets[m_pos++];
}

std::span<const std::uint8_t> OctetReader::read(std::size_t count) {
    // count is clamped to what remains: with five octets and the cursor at 3, read(4) returns two
    // octets and leaves the cursor at 5.
    const std::size_t n = count < m_octets.size() - m_pos ? count : m_octets.size() - m_pos;
    auto out = m_octets.subspan(m_pos, n);
    m_pos += n;
    return out;
}

std::span<const std::uint8_t> OctetReader::rest() { return read(m_octets.size() - m_pos); }

std::string decode_addr(std::uint8_t type, std::span<const std::uint8_t> value, std::size_t digit_count) {
    if (value.empty()) return {};
    if ((type & 0x70) == 0x50) {
        // A sender name such as "MyBank": its text must not be read as a callable number.
        const std::size_t septets = digit_count * 4 / 7;
        return utf16_to_utf8(degsm(unpack_septets(value, 0, septets)));
    }
    std::string number = (type & 0x70) == 0x10 ? "+" : "";
    for (std::uint8_t octet : value) {
        // Low semi-octet first; nibbles above 9, such as the F that pads an odd count, are
        // skipped, so 0x21 0xF3 reads as "123".
        for (unsigned digit : {octet & 0x0Fu, static_cast<unsigned>(octet >> 4)}) {
            if (digit <= 9) number += static_cast<char>('0' + digit);
        }
    }
    return number;
}

Result<std::vector<std::uint8_t>> encode_addr(std::string_view number, bool smsc) {
    std::string digits;
    bool international = false;
    for (char c : number) {
        if (c == ' ' || c == '(' || c == ')' || c == '-' || c == ',') continue;
        // A '+' is taken only once and only before the first digit; any later '+' reaches the
        // character check and fails.
        if (c == '+' && digits.empty() && !international) {
            international = true;
            continue;
        }
        if (c < '0' || c > '9') return make_error("Invalid character in phone number \"" + std::string(number) + "\"");
        digits += c;
    }
    if (digits.size() > kMaxAddressDigits) return make_error("Phone number too long: \"" + std::string(number) + "\"");
    std::vector<std::uint8_t> field;
    if (smsc && digits.empty()) return std::vector<std::uint8_t>{0};
    const std::size_t octets = (digits.size() + 1) / 2;
    // "+4917" gives the destination field {4, 145, 0x94, 0x71}; as an SMSC field its length octet
    // is 3, which counts the type octet.
    field.push_back(static_cast<std::uint8_t>(smsc ? octets + 1 : digits.size()));
    field.push_back(international ? 145 : 129);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int first = digits[i] - '0';
        const int second = i + 1 < digits.size() ? digits[i + 1] - '0' : 15;
        field.push_back(static_cast<std::uint8_t>(first + 16 * second));
    }
    return field;
}

std::string rbcd(std::uint8_t octet) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // 0x21 gives "12"; nibbles above 9 come out as A to F.
    return {kDigits[octet & 0x0F], kDigits[octet >> 4]};
}

std::vector<HeaderElement> uh_chunks(std::span<const std::uint8_t> header) {
    std::vector<HeaderElement> elements;
    OctetReader reader(header);
    while (auto type = reader.read1()) {
        HeaderElement element;
        element.type = *type;
        // A type octet at the very end gives an element with no data, and a length longer than
        // what remains keeps only the octets that are there.
        auto length = reader.read1();
        if (length) {
            auto data = reader.read(*length);
            element.data.assign(data.begin(), data.end());
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

} // namespace dovrel::gsm::pdu
