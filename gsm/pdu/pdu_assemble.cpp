/*
 * Joins concatenated parts back into messages in two passes. The first pass copies records without
 * usable concatenation data straight to the output. It files every other record into a Group keyed
 * by peer and reference, in the slot of its sequence number. The second pass joins each group's
 * slot texts in order. Slots point into the records argument, so nothing is copied until a group
 * is output.
 */
#include "gsm/pdu/pdu_assemble.h"

#include "runtime/text.h"

#include <unordered_map>

namespace dovrel::gsm::pdu {

namespace {

struct Group {
    std::size_t base = 0; // index of the first-seen record
    std::vector<const PduRecord*> slots;
    std::size_t missing = 0;
    std::vector<std::string> parts;
};

// Uses the stored UTF-16 units when present and otherwise converts the UTF-8 text, so records that
// carry only text still join.
std::u16string units_of(const PduRecord& record) {
    return record.text_units.empty() ? utf8_to_utf16(record.text) : record.text_units;
}

} // namespace

std::vector<PduRecord> assemble(const std::vector<PduRecord>& records, const std::optional<std::string>& filler) {
    std::vector<PduRecord> out;
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    group_of.reserve(records.size());

    for (std::size_t i = 0; i < records.size(); ++i) {
        const PduRecord& record = records[i];
        // A total of 0 can never complete: such a part is shown on its own rather than held forever.
        if (!record.assemble || record.assemble->total == 0) {
            PduRecord single = record;
            single.parts = {record.id};
            out.push_back(std::move(single));
            continue;
        }
        // Example: peer "+4912" and reference 7 give the key "+4912:7". The slot count comes from
        // the first-seen part alone, so a later part announcing another total still joins and is
        // checked against the first total.
        const std::string key = record.peer + ":" + std::to_string(record.assemble->reference);
        auto [it, inserted] = group_of.try_emplace(key, groups.size());
        if (inserted) {
            Group group;
            group.base = i;
            group.slots.assign(static_cast<std::size_t>(record.assemble->total), nullptr);
            group.missing = group.slots.size();
            groups.push_back(std::move(group));
        }
        Group& group = groups[it->second];
        group.parts.push_back(record.id);
        const int sequence = record.assemble->sequence;
        // With total 3, a sequence of 0 or 4 is listed in parts but fills no slot, so missing
        // stays unchanged.
        if (sequence < 1 || static_cast<std::size_t>(sequence) > group.slots.size()) continue;
        const PduRecord*& slot = group.slots[static_cast<std::size_t>(sequence - 1)];
        if (slot) continue;
        slot = &record;
        --group.missing;
    }

    for (Group& group : groups) {
        // With a filler, each empty slot is joined as the filler's units instead of withholding
        // the group.
        if (group.missing != 0 && !filler) continue;
        std::u16string text;
        const std::u16string filler_units = filler ? utf8_to_utf16(*filler) : std::u16string();
        for (const PduRecord* slot : group.slots) text += slot ? units_of(*slot) : filler_units;
        // The joined message keeps every other field of the first-seen part, such as its peer,
        // timestamp and id.
        PduRecord message = records[group.base];
        message.text = utf16_to_utf8(text);
        message.text_units = std::move(text);
        message.parts = std::move(group.parts);
        out.push_back(std::move(message));
    }
    return out;
}

} // namespace dovrel::gsm::pdu
