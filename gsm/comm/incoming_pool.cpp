#include "gsm/comm/incoming_pool.h"

#include "gsm/pdu/pdu_assemble.h"

#include <algorithm>
#include <set>

namespace dovrel::gsm::comm {

IncomingPool::IncomingPool(PoolLimits limits, Clock clock)
    : m_limits(limits), m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::string IncomingPool::add(pdu::PduRecord record) {
    record.id = std::to_string(++m_last_id);
    std::string id = record.id;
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
    return a.assemble && b.assemble && a.peer == b.peer && a.assemble->reference == b.assemble->reference;
}

} // namespace

std::vector<pdu::PduRecord> IncomingPool::take_complete(const std::function<void(const pdu::PduRecord&)>& on_expired) {
    auto complete = pdu::assemble(records());
    for (const auto& message : complete) remove_ids(message.parts);

    // What is left are parts of incomplete groups, oldest first.
    const auto now = m_clock();
    while (!m_entries.empty()) {
        const Entry& oldest = m_entries.front();
        const std::string oldest_id = oldest.record.id;
        const bool too_old = now - oldest.arrived > m_limits.max_age;
        const bool too_many = m_entries.size() > m_limits.max_parts;
        if (!too_old && !too_many) break;
        std::vector<pdu::PduRecord> group;
        for (const auto& e : m_entries) {
            if (e.record.id == oldest.record.id || same_group(e.record, oldest.record)) group.push_back(e.record);
        }
        auto filled = pdu::assemble(group, std::string(kMissingPartMark));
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
        remove_ids({oldest_id});
    }
    return complete;
}

} // namespace dovrel::gsm::comm
