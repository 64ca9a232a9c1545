#pragma once
// The TP-VP field of an SMS-SUBMIT from the encoder's `-vp` option.

#include "runtime/result.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace dovrel::gsm::pdu {

struct ValidityPeriod {
    std::uint8_t format_bits = 0; // TP-VPF in place: 0, 0x10 relative, 0x18 absolute
    std::vector<std::uint8_t> octets;
};

// Empty: none. "+" and an offset ("+2 hours", "+1 day 12 hours", "+90 minutes", "+3600"):
// relative. Anything else: an absolute local date and time "YYYY-MM-DD HH:MM[:SS]" (or with "/").
Result<ValidityPeriod> encode_vp(std::string_view vp);

// The relative TP-VP code for a period of seconds (> 0).
std::uint8_t relative_vp_code(std::int64_t seconds);

} // namespace dovrel::gsm::pdu
