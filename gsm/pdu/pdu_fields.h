#pragma once
// Field-level helpers shared by the decoder and the encoder: hex text, address fields,
// swapped BCD and user data header elements.

#include "runtime/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::gsm::pdu {

// The longest PDU hex text accepted (an SMS PDU is at most 12 + 164 octets).
inline constexpr std::size_t kMaxPduHexLength = 1024;

// Hex text (either case) to octets; fails on other characters, an odd digit count or too long a text.
Result<std::vector<std::uint8_t>> hex_to_bytes(std::string_view hex);
// Octets as upper-case hex.
std::string bytes_to_hex(std::span<const std::uint8_t> octets);

// Reads octets at a cursor; reading past the end yields fewer octets or nothing.
class OctetReader {
public:
    explicit OctetReader(std::span<const std::uint8_t> octets) : m_octets(octets) {}
    std::optional<std::uint8_t> read1();
    std::span<const std::uint8_t> read(std::size_t count);
    std::span<const std::uint8_t> rest();

private:
    std::span<const std::uint8_t> m_octets;
    std::size_t m_pos = 0;
};

// An address from its type octet and value octets. International numbers get "+"; an
// alphanumeric address (type of number 0x50) is read as packed 7-bit text of digit_count semi-octets.
std::string decode_addr(std::uint8_t type, std::span<const std::uint8_t> value, std::size_t digit_count);

// An address field for the SMSC (length in octets) or a destination (length in digits).
// Blanks, "(", ")", "-" and "," are ignored; a leading "+" makes it international.
Result<std::vector<std::uint8_t>> encode_addr(std::string_view number, bool smsc);

// One swapped-BCD octet as its two digits, low semi-octet first.
std::string rbcd(std::uint8_t octet);

struct HeaderElement {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};
// Header octets (without the length octet) as elements; a truncated last element keeps what is there.
std::vector<HeaderElement> uh_chunks(std::span<const std::uint8_t> header);

} // namespace dovrel::gsm::pdu
