#pragma once
// Encoding of an outgoing message into one SMS-SUBMIT PDU, or into several joined by the
// concatenation element when the text is too long for one.

#include "gsm/pdu/reference_counter.h"
#include "runtime/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::gsm::pdu {

// The user data of one PDU carries at most this many octets, header included (below the
// standard's 140, a margin kept for modems that want it).
inline constexpr std::size_t kMaxUserData = 118;

struct EncodeOptions {
    std::string sca;            // -sca: SMSC number; empty = the modem's own ("00")
    std::string vp;             // -vp: validity period (see encode_vp)
    bool srq = false;           // -srq: status report request
    std::string coding = "auto"; // -coding: auto, gsm/GSM, unicode/ucs2/UCS2, gsm-bytelist
    bool alert = false;         // -alert: flash message (class 0)
    bool split = true;          // -split: 0 = fail instead of splitting
    std::vector<std::vector<std::uint8_t>> headers; // -headers: {type octet ...} each
    int catid = 0;              // -catid: reference for a split message; 0 = the counter's next
    int pid = 0;                // -pid: TP-PID

    // Option words: "-name value" pairs, given as separate words or as one list. Unknown options
    // (-dbid, -filename, -callback ...) are accepted and ignored.
    static Result<EncodeOptions> from_words(const std::vector<std::string>& words);
};

// The PDUs in hex for recipient and text (UTF-8), in part order: one when the message fits.
// With -coding gsm-bytelist, text is a list of septets. counter gives a split message its reference.
Result<std::vector<std::string>> encode(std::string_view recipient, std::string_view text,
                                        const EncodeOptions& options, ReferenceCounter& counter);

// How many PDUs encode makes of text with the default options; an error when it cannot send the text
// at all (more than 255 parts). Lets a door refuse such a text before it is queued.
Result<std::size_t> part_count(std::string_view text);

// The TPDU length in octets (the argument of AT+CMGS): the PDU less its SMSC field.
Result<int> size(std::string_view hex);

} // namespace dovrel::gsm::pdu
