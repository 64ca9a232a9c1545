/*
 * Flattens a PduRecord into the text entries of an IncomingRecord, with the structured fields
 * written as list words.
 */
#include "gsm/pdu/pdu_record.h"

#include "runtime/tcl_values.h"

namespace dovrel::gsm::pdu {

IncomingRecord PduRecord::to_incoming_record() const {
    std::vector<std::string> uh_words;
    uh_words.reserve(uh.size());
    // Header octets appear as decimal words, so 0x00 0x03 becomes "0 3".
    for (std::uint8_t octet : uh) uh_words.push_back(std::to_string(octet));
    std::string assemble_list;
    // With no concatenation element the key stays, with an empty value; msgid does the same. Only
    // error is omitted when empty.
    if (assemble) {
        assemble_list = tcl::merge_list({std::to_string(assemble->reference), std::to_string(assemble->total),
                                         std::to_string(assemble->sequence)});
    }
    tcl::DictEntries fields{
        {"text", text},
        {"peer", peer},
        {"timestamp", timestamp},
        {"smsc", smsc},
        {"type", type},
        {"raw", raw},
        {"assemble", assemble_list},
        {"msgid", msgid ? std::to_string(*msgid) : std::string()},
        {"uh", tcl::merge_list(uh_words)},
        {"id", id},
        {"parts", tcl::merge_list(parts)},
    };
    if (!error.empty()) fields.emplace_back("error", error);
    return IncomingRecord(std::move(fields));
}

} // namespace dovrel::gsm::pdu
