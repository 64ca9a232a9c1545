#pragma once
// Reassembly of concatenated messages from a pool of decoded records.

#include "gsm/pdu/pdu_record.h"

#include <optional>
#include <string>
#include <vector>

namespace dovrel::gsm::pdu {

// The complete messages in records (each carrying its `id`): single records first, with `parts`
// their own id, then each group of parts (same `peer` and reference) whose every sequence number
// 1..total has arrived, as its first-seen record with the slots' texts joined and `parts` the ids
// of the group's records in arrival order. A repeated sequence number or one outside 1..total
// fills no slot (the first arrival wins) but its id is listed, so that the caller drops it with
// the message. Without a filler an incomplete group is withheld; with one, every group is output
// and its missing slots hold the filler. Linear in the number of records.
std::vector<PduRecord> assemble(const std::vector<PduRecord>& records,
                                const std::optional<std::string>& filler = std::nullopt);

} // namespace dovrel::gsm::pdu
