#pragma once
// SMS-DELIVER PDUs as a modem lists or delivers them, for the COMM worker's tests.

#include "gsm/pdu/gsm_alphabet.h"
#include "gsm/pdu/pdu_fields.h"
#include "gsm/pdu/septet_packing.h"
#include "runtime/text.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::gsm::test {

struct PartOf {
    int reference;
    int total;
    int sequence;
};

inline std::string hex2(unsigned value) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
    return buf;
}

// From international number digits (no "+"), GSM 7-bit unless ucs2, optionally one part of a
// concatenated message (always UCS2 then). Time stamp 2026/12/14 16:00:00.
inline std::string deliver_pdu(const std::string& digits, const std::string& text, bool ucs2,
                               std::optional<PartOf> part = std::nullopt) {
    std::string bcd = digits + (digits.size() % 2 ? "F" : "");
    std::string swapped;
    for (std::size_t i = 0; i < bcd.size(); i += 2) {
        swapped += bcd[i + 1];
        swapped += bcd[i];
    }
    std::vector<std::uint8_t> ud;
    std::size_t udl = 0;
    if (part) ucs2 = true;
    if (part) ud = {0x05, 0x00, 0x03, std::uint8_t(part->reference), std::uint8_t(part->total), std::uint8_t(part->sequence)};
    if (ucs2) {
        auto body = pdu::encode_ucs2(utf8_to_utf16(text));
        ud.insert(ud.end(), body.begin(), body.end());
        udl = ud.size();
    } else {
        auto septets = pdu::engsm(utf8_to_utf16(text)).value();
        ud = pdu::pack_septets(septets);
        udl = septets.size();
    }
    return "00" + std::string(part ? "44" : "04") + hex2(unsigned(digits.size())) + "91" + swapped + "00" +
           (ucs2 ? "08" : "00") + "62214161000000" + hex2(unsigned(udl)) + pdu::bytes_to_hex(ud);
}

// The TPDU length in octets (what +CMT announces).
inline int tpdu_length(const std::string& hex) { return int(hex.size() / 2) - 1; }

} // namespace dovrel::gsm::test
