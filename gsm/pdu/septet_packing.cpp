/*
 * Converts between septets and packed octets, taking account of the fill positions a user data
 * header leaves, and between UTF-16 units and big-endian octet pairs. fill_septets fixes where
 * text starts. Both pack_after_header and unpack_septets count positions from the start of the
 * user data, header included.
 */
#include "gsm/pdu/septet_packing.h"

namespace dovrel::gsm::pdu {

// Rounds 8*header_size bits up to whole septets: a 6-octet header is 48 bits, so text starts at
// septet 7 after one fill bit.
std::size_t fill_septets(std::size_t header_size) { return (8 * header_size + 6) / 7; }

std::vector<std::uint8_t> pack_septets(std::span<const std::uint8_t> septets) {
    std::vector<std::uint8_t> octets((7 * septets.size() + 7) / 8, 0);
    for (std::size_t k = 0; k < septets.size(); ++k) {
        const unsigned septet = septets[k] & 0x7Fu;
        const std::size_t bit = 7 * k;
        const unsigned shift = bit % 8;
        octets[bit / 8] |= static_cast<std::uint8_t>(septet << shift);
        // At a shift of 0 or 1 all seven bits fit in one octet; at larger shifts the high bits
        // spill into the next octet.
        if (shift > 1) octets[bit / 8 + 1] |= static_cast<std::uint8_t>(septet >> (8 - shift));
    }
    return octets;
}

std::vector<std::uint8_t> pack_after_header(std::span<const std::uint8_t> septets, std::size_t header_size) {
    if (header_size == 0) return pack_septets(septets);
    std::vector<std::uint8_t> padded(fill_septets(header_size), 0);
    padded.insert(padded.end(), septets.begin(), septets.end());
    std::vector<std::uint8_t> octets = pack_septets(padded);
    // The zero septets cover at least the header's 8*header_size bits, so the dropped leading
    // octets hold only padding, and the header goes in their place.
    octets.erase(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(header_size));
    return octets;
}

std::vector<std::uint8_t> unpack_septets(std::span<const std::uint8_t> octets, std::size_t header_size,
                                         std::size_t udl) {
    // Positions count from the start of the user data, header included; the header octets
    // themselves are not needed, as no kept septet reaches into them.
    const std::size_t first = fill_septets(header_size);
    const std::size_t total_bits = 8 * (header_size + octets.size());
    const std::size_t available = total_bits / 7;
    // end stops at the septets the octets really hold, so a udl larger than the data reads no
    // further; k below available keeps bit+6 inside octets.
    const std::size_t end = udl < available ? udl : available;
    std::vector<std::uint8_t> septets;
    if (end > first) septets.reserve(end - first);
    for (std::size_t k = first; k < end; ++k) {
        const std::size_t bit = 7 * k - 8 * header_size;
        const std::size_t index = bit / 8;
        const unsigned shift = bit % 8;
        unsigned value = static_cast<unsigned>(octets[index]) >> shift;
        if (shift > 1) value |= static_cast<unsigned>(octets[index + 1]) << (8 - shift);
        septets.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    return septets;
}

std::vector<std::uint8_t> encode_ucs2(std::u16string_view units) {
    std::vector<std::uint8_t> octets;
    octets.reserve(2 * units.size());
    for (char16_t unit : units) {
        octets.push_back(static_cast<std::uint8_t>(unit >> 8));
        octets.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    return octets;
}

Ucs2Text decode_ucs2(std::span<const std::uint8_t> octets) {
    Ucs2Text out;
    out.units.reserve(octets.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2)
        out.units += static_cast<char16_t>((octets[i] << 8) | octets[i + 1]);
    if (octets.size() % 2 != 0) {
        out.units += u'\uFFFD';
        out.odd_octet = true;
    }
    return out;
}

} // namespace dovrel::gsm::pdu
