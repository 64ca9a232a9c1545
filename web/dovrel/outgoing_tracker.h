#pragma once
// The identifiers of the messages that SOAP clients queued for sending, and what became of each.
//
// Clients see plain decimal identifiers from first_id upward (above what earlier instances of the
// port may have issued, see IdReservation). The confirmation key that travels with the
// request to the modem thread and back also carries the epoch of this web-thread instance, so that a
// late confirmation of a message queued before a restart never marks a message of the new numbering.
// Only the most recent max_tracked identifiers are remembered; an older one reads as not sent.
// Messages of an earlier instance that come back from the outgoing journal after a restart are adopted
// with their own keys: their identifiers lie below this instance's numbering and answer as before.

#include "runtime/message_types.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace dovrel::web::dovrel_soap {

class OutgoingTracker {
public:
    OutgoingTracker(std::uint64_t epoch, std::size_t max_tracked, std::uint64_t first_id = 1);

    // A new identifier, waiting for its confirmation.
    std::uint64_t issue();
    // The key of the confirmation of id: "<epoch>:<id>" (an adopted message's epoch is its own).
    std::string confirm_key(std::uint64_t id) const;
    // A waiting message of an earlier instance, by its confirmation key. False for a key of this
    // instance or of an identifier at or above its numbering (no earlier instance issued those).
    bool adopt(const std::string& key);

    // A confirmation from the modem thread. False when the key is not one of ours (another epoch,
    // a forgotten or never-issued identifier, garbage).
    bool confirm(const std::string& key, SendStatus status);
    // True only for a message whose sending was confirmed.
    bool is_sent(const std::string& id_text) const;
    // Withdraws a message that waits or failed; returns its identifier, nothing when there is none.
    std::optional<std::uint64_t> cancel(const std::string& id_text);

    std::uint64_t last_id() const { return m_last_id; }
    std::size_t tracked() const { return m_states.size(); }

private:
    enum class State : std::uint8_t { Pending, Failed, Sent, Cancelled };
    struct Adopted {
        std::uint64_t epoch;
        State state;
    };
    State* find(std::uint64_t id);
    const State* find(std::uint64_t id) const;
    // The epoch and identifier of a key; nothing for garbage.
    static std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_key(const std::string& key);

    std::uint64_t m_epoch;
    std::size_t m_max_tracked;
    std::uint64_t m_first_id;  // the first identifier this instance issues
    std::uint64_t m_last_id = 0;
    std::uint64_t m_first_tracked = 1;  // identifier of m_states.front()
    std::deque<State> m_states;
    std::map<std::uint64_t, Adopted> m_adopted;  // by identifier
};

// The identifier of a confirmation key ("<epoch>:<id>"); nothing for garbage.
std::optional<std::uint64_t> identifier_of_key(const std::string& key);

// An identifier as clients write it: decimal text of a positive number without sign, blanks or
// leading zeros ("05" is not 5). Nothing for anything else.
std::optional<std::uint64_t> parse_identifier(const std::string& text);

} // namespace dovrel::web::dovrel_soap
