#pragma once
// A decoded SMS PDU: the fields of the incoming message record that the codec fills, plus the
// `id` and `parts` the modem thread adds. to_incoming_record() gives the dictionary form that
// the rule engine, plugins and the log see.

#include "runtime/message_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::gsm::pdu {

// The 8-bit-reference concatenation element: {reference total sequence}.
struct Concatenation {
    int reference = 0;
    int total = 0;
    int sequence = 0;
    bool operator==(const Concatenation&) const = default;
};

struct PduRecord {
    std::string text;      // UTF-8; "Binary data of type xx" for data the codec does not show
    std::string peer;      // originator of a DELIVER, destination of a SUBMIT
    std::string timestamp; // "%Y/%m/%d %H:%M:%S" for a DELIVER, else "n/a"
    std::string smsc;      // empty when the PDU names no centre
    std::string type;      // "deliver", "submit" or empty
    std::string raw;       // the hex that was decoded, with any "00" put in front
    std::optional<Concatenation> assemble;
    std::optional<int> msgid;        // TP-MR of a SUBMIT
    std::vector<std::uint8_t> uh;    // header octets without the header-length octet
    std::string id;                  // given by the modem thread
    std::vector<std::string> parts;  // ids the message was made of, in arrival order
    // What went wrong while decoding (odd UCS2 octet count, undecodable PDU); empty when nothing.
    // Shown as the key `error` only when set.
    std::string error;
    // The text as UTF-16 units, so that a character split across two parts joins whole.
    std::u16string text_units;

    IncomingRecord to_incoming_record() const;
};

} // namespace dovrel::gsm::pdu
