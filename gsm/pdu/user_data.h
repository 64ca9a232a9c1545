#pragma once
// User data to text by data coding scheme: GSM 7-bit, UCS2, or a placeholder for anything else.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dovrel::gsm::pdu {

enum class Alphabet { Gsm7, Ucs2, Other };

// The alphabet a TP-DCS value announces, as far as this codec shows text.
Alphabet alphabet_of(std::uint8_t dcs);

struct DecodedText {
    std::u16string units;
    std::string error; // set when the user data was damaged
};

// octets are the user data after the header, header_size the header's octets with its length
// octet (0 without one), udl the PDU's TP-UDL.
DecodedText decode_user_data(std::uint8_t dcs, std::span<const std::uint8_t> octets, std::size_t udl,
                             std::size_t header_size);

} // namespace dovrel::gsm::pdu
