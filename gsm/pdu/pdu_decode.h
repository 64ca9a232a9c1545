#pragma once
// Decoding of SMS-DELIVER and SMS-SUBMIT PDUs (3GPP TS 23.040, hex form of TS 27.005 PDU mode).

#include "gsm/pdu/pdu_record.h"
#include "runtime/result.h"

#include <string_view>

namespace dovrel::gsm::pdu {

// Decodes hex that starts with the SMSC address field. Fails on text that is not hex or on a
// PDU that ends before its address; fields after that which the PDU lacks stay empty.
Result<PduRecord> parse1(std::string_view hex);

// Decodes a PDU whether or not it starts with its SMSC field. With isdeliver the field is found
// from the first three octets; otherwise the hex is tried as it is, then with "00" in front.
Result<PduRecord> parse(std::string_view hex, bool isdeliver = false);

// As parse, but never fails: a PDU that cannot be decoded still gives a record (empty text,
// `raw` the hex, `error` the reason), so that it can be passed on and deleted from the modem's
// storage instead of being listed again forever.
PduRecord parse_lenient(std::string_view hex, bool isdeliver = false);

} // namespace dovrel::gsm::pdu
