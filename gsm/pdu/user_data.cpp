/*
 * Chooses an alphabet from TP-DCS and turns user data into UTF-16 units with it.
 */
#include "gsm/pdu/user_data.h"

#include "gsm/pdu/gsm_alphabet.h"
#include "gsm/pdu/septet_packing.h"

#include <cstdio>

namespace dovrel::gsm::pdu {

Alphabet alphabet_of(std::uint8_t dcs) {
    // 0x08 and 0x18 give Ucs2; 0x00, 0x10 and 0xF0 give Gsm7; 0xF4, 0x20 and 0xC0 to 0xEF give
    // Other.
    if ((dcs & 0xEC) == 0x08) return Alphabet::Ucs2;
    if ((dcs & 0xEC) == 0 || (dcs & 0xF4) == 0xF0) return Alphabet::Gsm7;
    return Alphabet::Other;
}

DecodedText decode_user_data(std::uint8_t dcs, std::span<const std::uint8_t> octets, std::size_t udl,
                             std::size_t header_size) {
    DecodedText out;
    switch (alphabet_of(dcs)) {
    case Alphabet::Ucs2: {
        // UCS2 takes the octets whole; udl and header_size matter only for 7-bit data.
        Ucs2Text ucs2 = decode_ucs2(octets);
        out.units = std::move(ucs2.units);
        if (ucs2.odd_octet) out.error = "UCS2 user data has an odd number of octets";
        break;
    }
    case Alphabet::Gsm7:
        out.units = degsm(unpack_septets(octets, header_size, udl));
        break;
    case Alphabet::Other: {
        char placeholder[32];
        // dcs 0x04 gives "Binary data of type 04", widened into one unit per ASCII character.
        std::snprintf(placeholder, sizeof placeholder, "Binary data of type %02x", static_cast<unsigned>(dcs));
        for (const char* p = placeholder; *p; ++p) out.units += static_cast<char16_t>(*p);
        break;
    }
    }
    return out;
}

} // namespace dovrel::gsm::pdu
