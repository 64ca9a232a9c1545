#pragma once
// The records received from the modem and not yet passed on: single messages leave at once, the
// parts of a concatenated message wait for their siblings. The pool is bounded: a group whose parts
// are too old, or the oldest groups when too many parts wait, leave with their gaps marked.

#include "gsm/pdu/pdu_record.h"
#include "runtime/clock.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace dovrel::gsm::comm {

// The bound is on parts, not groups: memory grows with the parts a modem hands over, and one group
// may have up to 255 of them.
struct PoolLimits {
    std::size_t max_parts = 500;                       // parts waiting at once, of all groups together
    std::chrono::seconds max_age = std::chrono::hours(48);  // of a group's first part
};

// Stands in for each missing part of a group that is delivered incomplete.
inline constexpr const char* kMissingPartMark = "[...]";

class IncomingPool {
public:
    explicit IncomingPool(PoolLimits limits = {}, Clock clock = {});

    // Gives the record the next record number (for the life of the worker) and keeps it, returning that number. A part whose
    // sequence number its group already holds is either the same part again (same text: dropped) or
    // the start of another message that reuses the sender's reference (different text): the old group
    // is then closed and leaves at the next take_complete (with its gaps marked when it has any), and
    // the part starts a new group. A dropped part returns "".
    std::string add(pdu::PduRecord record);

    // The complete messages, in the order the codec's assembly gives them, removed from the pool;
    // then the groups beyond the limits, each with its gaps filled by kMissingPartMark and reported
    // to on_expired.
    // Groups closed early come first.
    std::vector<pdu::PduRecord> take_complete(const std::function<void(const pdu::PduRecord&)>& on_expired = {});
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        pdu::PduRecord record;
        std::chrono::steady_clock::time_point arrived;
    };
    struct Closed {
        pdu::PduRecord message;
        bool with_gaps = false;
    };
    std::vector<pdu::PduRecord> records() const;
    void remove_ids(const std::vector<std::string>& ids);
    // False when the record is the same part again; closes the group when it is another message's.
    bool take_part(const pdu::PduRecord& record);

    PoolLimits m_limits;
    Clock m_clock;
    int m_last_id = 0;
    std::vector<Entry> m_entries;
    std::vector<Closed> m_closed;  // groups a later message's part closed, in the order they were closed
};

} // namespace dovrel::gsm::comm
