#pragma once
// Parsers of modem answers, one per command and form. The operations call these and never parse inline.

#include "runtime/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::gsm {

// AT+CPMS=? answer line: the storage names, sorted, without duplicates; {ME SM} when it names none.
// readable_only keeps the first parenthesised list (the storages for reading and deleting).
// Both ("ME","SM") and the unquoted (ME,SM) forms are read.
std::vector<std::string> parse_cpms_test(std::string_view line, bool readable_only);

// One listed message of an AT+CMGL answer: its index and its PDU line (hex, opaque here).
struct CmglEntry {
    int index = 0;
    std::string pdu;
};

// An AT+CMGL answer split into messages. A line that cannot be placed (a header without an index, a
// header without its PDU, a stray line) is set aside with the reason, never paired with another index.
struct CmglList {
    std::vector<CmglEntry> entries;
    std::vector<std::string> skipped;  // "<reason>: <line>"
};
CmglList parse_cmgl_list(const std::vector<std::string>& lines);

// The SIM state of an AT+CPIN? answer ("READY", "SIM PIN", "SIM PUK", ...), if the answer holds one.
std::optional<std::string> parse_cpin_read(const std::vector<std::string>& lines);

// The TPDU length of a hex PDU that starts with its SMSC field (the length AT+CMGS announces), and
// the PDU without that field. Errors for text that is no such PDU.
Result<int> pdu_tpdu_length(std::string_view hex_pdu);
Result<std::string> pdu_without_sca(std::string_view hex_pdu);

} // namespace dovrel::gsm
