#pragma once
// Packing of 7-bit septets into octets (3GPP TS 23.038), with the fill bits that follow a
// user data header, and the UCS2 (big-endian) form of UTF-16 units.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::gsm::pdu {

// Septet positions that a header of header_size octets (its length octet included) occupies:
// the first text septet starts on the next septet boundary.
std::size_t fill_septets(std::size_t header_size);

// Septet k takes bits 7k..7k+6 of one bit string, lowest bit first; n septets give ceil(7n/8) octets.
std::vector<std::uint8_t> pack_septets(std::span<const std::uint8_t> septets);

// The user data octets of a 7-bit message whose header takes header_size octets: the septets
// packed after the header's fill positions, without the header's own octets.
std::vector<std::uint8_t> pack_after_header(std::span<const std::uint8_t> septets, std::size_t header_size);

// The text septets of 7-bit user data. octets are those after the header, udl the PDU's user data
// length in septets (header positions included). Septets beyond udl are fill bits and dropped.
std::vector<std::uint8_t> unpack_septets(std::span<const std::uint8_t> octets, std::size_t header_size,
                                         std::size_t udl);

// Each unit as two octets, high octet first.
std::vector<std::uint8_t> encode_ucs2(std::u16string_view units);

struct Ucs2Text {
    std::u16string units;
    bool odd_octet = false; // an unpaired last octet was replaced by U+FFFD
};
// Octet pairs, high octet first. An unpaired last octet becomes U+FFFD (and is reported).
Ucs2Text decode_ucs2(std::span<const std::uint8_t> octets);

} // namespace dovrel::gsm::pdu
