/*
 * Holds received PDU records with their arrival times until pdu::assemble can join them into
 * messages. add numbers each record and passes it through take_part, which drops repeats and
 * closes a group whose sender reference is reused. take_complete releases the closed groups first,
 * then what assemble completes, then force-assembles the oldest groups beyond the age or count
 * limits. Every path takes parts out by id through remove_ids.
 */
#include "gsm/comm/incoming_pool.h"

#include "gsm/pdu/pdu_assemble.h"

#include <algorithm>
#include <set>
#include <utility>

namespace dovrel::gsm::comm {

IncomingPool::IncomingPool(PoolLimits limits, Clock clock)
    : m_limits(limits), m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::string IncomingPool::add(pdu::PduRecord record) {
    // The number is used up even when the record is then dropped: after ids 1 and 2, a dropped
    // repeat takes 3 and the next record gets 4.
    record.id = std::to_string(++m_last_id);
    std::string id = record.id;
    if (!take_part(record)) return {};
    m_entries.push_back({std::move(record), m_clock()});
    return id;
}

std::vector<pdu::PduRecord> IncomingPool::records() const {
    std::vector<pdu::PduRecord> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) out.push_back(e.record);
    return out;
}

void IncomingPool::remove_ids(const std::vector<std::string>& ids) {
    std::set<std::string> gone(ids.begin(), ids.end());
    std::erase_if(m_entries, [&](const Entry& e) { return gone.count(e.record.id) > 0; });
}

namespace {

bool same_group(const pdu::PduRecord& a, const pdu::PduRecord& b) {
    // Parts belong together only when both carry assembly data, the same peer and the same
    // reference.
    return a.assemble && b.assemble && a.peer == b.peer && a.assemble->reference == b.assemble->reference;
}

bool same_text(const pdu::PduRecord& a, const pdu::PduRecord& b) {
    return a.text == b.text && a.text_units == b.text_units;
}

} // namespace

bool IncomingPool::take_part(const pdu::PduRecord& record) {
    // A record without assembly data, or with a total of 0, is a single message and is never
    // checked for repeats.
    if (!record.assemble || record.assemble->total == 0) return true;
    std::vector<pdu::PduRecord> group;
    const pdu::PduRecord* holder = nullptr;
    for (const auto& e : m_entries) {
        if (!same_group(e.record, record)) continue;
        group.push_back(e.record);
        // holder points into m_entries and is read below before any remove_ids can move the
        // entries.
        if (e.record.assemble->sequence == record.assemble->sequence) holder = &e.record;
    }
    if (!holder) return true;
    if (same_text(*holder, record)) return false;
    // Another message with the sender's reference: the old one is over, whatever it still lacks.
    auto whole = pdu::assemble(group);
    // An empty result means the group is incomplete, so it is assembled again with
    // kMissingPartMark filling the gaps; the new part is not in group and starts the next one.
    const bool with_gaps = whole.empty();
    if (with_gaps) whole = pdu::assemble(group, std::string(kMissingPartMark));
    for (auto& message : whole) {
        remove_ids(message.parts);
        m_closed.push_back({std::move(message), with_gaps});
    }
    return true;
}

std::vector<pdu::PduRecord> IncomingPool::take_complete(const std::function<void(const pdu::PduRecord&)>& on_expired) {
    std::vector<pdu::PduRecord> complete;
    // exchange empties m_closed, so each closed group leaves only once.
    for (auto& closed : std::exchange(m_closed, {})) {
        if (closed.with_gaps && on_expired) on_expired(closed.message);
        complete.push_back(std::move(closed.message));
    }
    auto assembled = pdu::assemble(records());
    for (auto& message : assembled) {
        remove_ids(message.parts);
        complete.push_back(std::move(message));
    }

    // What is left are parts of incomplete groups, oldest first.
    const auto now = m_clock();
    while (!m_entries.empty()) {
        const Entry& oldest = m_entries.front();
        // Copied because remove_ids moves the entries and leaves the oldest reference dangling.
        const std::string oldest_id = oldest.record.id;
        const bool too_old = now - oldest.arrived > m_limits.max_age;
        // With max_parts 500 and 502 parts waiting, the oldest groups leave until 500 or fewer
        // remain.
        const bool too_many = m_entries.size() > m_limits.max_parts;
        if (!too_old && !too_many) break;
        std::vector<pdu::PduRecord> group;
        for (const auto& e : m_entries) {
            if (e.record.id == oldest.record.id || same_group(e.record, oldest.record)) group.push_back(e.record);
        }
        auto filled = pdu::assemble(group, std::string(kMissingPartMark));
        // Removing the oldest part still ensures that each pass shrinks m_entries.
        if (filled.empty()) {
            // Nothing to assemble (should not happen): drop the oldest part rather than loop.
            remove_ids({oldest_id});
            continue;
        }
        for (auto& message : filled) {
            remove_ids(message.parts);
            if (on_expired) on_expired(message);
            complete.push_back(std::move(message));
        }
        // Removed even when assemble did not list it among the parts, so the loop always moves on.
        remove_ids({oldest_id});
    }
    return complete;
}

} // namespace dovrel::gsm::comm
