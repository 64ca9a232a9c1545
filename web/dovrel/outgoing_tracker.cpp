/*
 * Issues message identifiers and records what became of each. issue appends a Pending state to a
 * sliding window that starts at m_first_tracked. confirm parses an "<epoch>:<id>" key and moves
 * that state to Sent or Failed. is_sent and cancel look a message up by the client's plain
 * identifier. Identifiers adopted from an earlier instance live in a separate map with their own
 * epoch, and find looks there only for identifiers outside the window.
 */
#include "web/dovrel/outgoing_tracker.h"

#include <charconv>

namespace dovrel::web::dovrel_soap {

std::optional<std::uint64_t> parse_identifier(const std::string& text) {
    // Leading zeros and texts over 20 characters are refused before parsing, so "0" is never an
    // identifier, and a value past 64 bits fails in from_chars.
    if (text.empty() || text.size() > 20 || text[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> identifier_of_key(const std::string& key) {
    auto colon = key.find(':');
    // Both halves must be identifiers: "3:7" gives 7, while "03:7" and "3:" give nothing.
    if (colon == std::string::npos || !parse_identifier(key.substr(0, colon))) return std::nullopt;
    return parse_identifier(key.substr(colon + 1));
}

// A zero max_tracked or first_id becomes 1. m_last_id starts one below the first identifier, so
// with first_id 1000 the first issue returns 1000.
OutgoingTracker::OutgoingTracker(std::uint64_t epoch, std::size_t max_tracked, std::uint64_t first_id)
    : m_epoch(epoch),
      m_max_tracked(max_tracked == 0 ? 1 : max_tracked),
      m_first_id(first_id == 0 ? 1 : first_id),
      m_last_id(first_id == 0 ? 0 : first_id - 1),
      m_first_tracked(first_id == 0 ? 1 : first_id) {}

std::uint64_t OutgoingTracker::issue() {
    ++m_last_id;
    m_states.push_back(State::Pending);
    // Past max_tracked the oldest state is dropped. With max_tracked 2, after ids 1, 2 and 3 the
    // window holds 2 and 3, and id 1 is found only if it was adopted.
    if (m_states.size() > m_max_tracked) {
        m_states.pop_front();
        ++m_first_tracked;
    }
    return m_last_id;
}

std::string OutgoingTracker::confirm_key(std::uint64_t id) const {
    auto adopted = m_adopted.find(id);
    const std::uint64_t epoch = adopted == m_adopted.end() ? m_epoch : adopted->second.epoch;
    return std::to_string(epoch) + ":" + std::to_string(id);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> OutgoingTracker::parse_key(const std::string& key) {
    auto colon = key.find(':');
    if (colon == std::string::npos) return std::nullopt;
    auto epoch = parse_identifier(key.substr(0, colon));
    auto id = parse_identifier(key.substr(colon + 1));
    if (!epoch || !id) return std::nullopt;
    return std::make_pair(*epoch, *id);
}

bool OutgoingTracker::adopt(const std::string& key) {
    auto parsed = parse_key(key);
    // Adopted identifiers lie below m_first_id, so they never meet the window. try_emplace keeps
    // the first entry when the same identifier is adopted twice.
    if (!parsed || parsed->first == m_epoch || parsed->second >= m_first_id) return false;
    m_adopted.try_emplace(parsed->second, Adopted{parsed->first, State::Pending});
    return true;
}

OutgoingTracker::State* OutgoingTracker::find(std::uint64_t id) {
    if (id < m_first_tracked || id > m_last_id) {
        auto adopted = m_adopted.find(id);
        return adopted == m_adopted.end() ? nullptr : &adopted->second.state;
    }
    // Within the window the state sits at offset id - m_first_tracked.
    return &m_states[static_cast<std::size_t>(id - m_first_tracked)];
}

const OutgoingTracker::State* OutgoingTracker::find(std::uint64_t id) const {
    return const_cast<OutgoingTracker*>(this)->find(id);
}

bool OutgoingTracker::confirm(const std::string& key, SendStatus status) {
    auto parsed = parse_key(key);
    if (!parsed) return false;
    const auto [epoch, id] = *parsed;
    auto adopted = m_adopted.find(id);
    // The key's epoch must match the identifier's own epoch, which is the adopted one if present
    // and otherwise this instance's. In epoch 4, "3:1" marks nothing.
    const bool ours = adopted == m_adopted.end() ? epoch == m_epoch : epoch == adopted->second.epoch;
    State* state = ours ? find(id) : nullptr;
    if (!state) return false;
    // Failed replaces only Pending, so it never undoes Sent or Cancelled.
    if (status == SendStatus::Sent) {
        // Also a cancelled one: the modem thread had already taken it, so it did go out.
        *state = State::Sent;
    } else if (*state == State::Pending) {
        *state = State::Failed;
    }
    return true;
}

bool OutgoingTracker::is_sent(const std::string& id_text) const {
    auto id = parse_identifier(id_text);
    const State* state = id ? find(*id) : nullptr;
    return state && *state == State::Sent;
}

std::optional<std::uint64_t> OutgoingTracker::cancel(const std::string& id_text) {
    auto id = parse_identifier(id_text);
    State* state = id ? find(*id) : nullptr;
    // A second cancel finds Cancelled and returns nothing.
    if (!state || (*state != State::Pending && *state != State::Failed)) return std::nullopt;
    *state = State::Cancelled;
    return *id;
}

} // namespace dovrel::web::dovrel_soap
