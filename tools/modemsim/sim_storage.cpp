/*
 * Keeps each named storage as a vector of SimMessage in ascending index order, inside a map from
 * storage name to vector. store fills the lowest missing index and inserts at the matching sorted
 * position. list and read hand back copies and turn status 0 into 1 in the stored entry.
 * tpdu_length works apart from the storages, reading the SMSC length octet at the front of a hex
 * PDU.
 */
#include "tools/modemsim/sim_storage.h"

#include <algorithm>
#include <charconv>

namespace dovrel::modemsim {

SimStorage::SimStorage() {
    add_storage("ME");
    add_storage("SM");
}

std::vector<std::string> SimStorage::names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : m_stores) {
        out.push_back(name);
    }
    return out;
}

std::optional<int> SimStorage::store(const std::string& name, const std::string& pdu, int stat) {
    auto it = m_stores.find(name);
    // A storage counts as full at capacity entries (30), whatever their indices are.
    if (it == m_stores.end() || static_cast<int>(it->second.size()) >= capacity) {
        return std::nullopt;
    }
    auto& slots = it->second;
    // Walks the sorted slots until an index is missing: with indices 1, 2 and 4 the loop breaks at
    // 4 while index is 3, so 3 is used.
    int index = 1;
    for (const auto& m : slots) {  // kept sorted by index
        if (m.index != index) {
            break;
        }
        ++index;
    }
    SimMessage message{index, stat, pdu};
    // lower_bound places the new entry before the first larger index (before 4 in the example),
    // which keeps the vector sorted for the next search.
    slots.insert(std::lower_bound(slots.begin(), slots.end(), index,
                                  [](const SimMessage& m, int i) { return m.index < i; }),
                 message);
    return index;
}

std::vector<SimMessage> SimStorage::list(const std::string& name, int stat) {
    std::vector<SimMessage> out;
    auto it = m_stores.find(name);
    if (it == m_stores.end()) {
        return out;
    }
    for (auto& m : it->second) {
        // stat 4 selects every message, as AT+CMGL's "ALL" does.
        if (stat == 4 || m.stat == stat) {
            out.push_back(m);
            // The copy is pushed first, so the caller still sees status 0 while the stored entry
            // becomes 1.
            if (m.stat == 0) {
                m.stat = 1;
            }
        }
    }
    return out;
}

std::optional<SimMessage> SimStorage::read(const std::string& name, int index) {
    auto it = m_stores.find(name);
    if (it == m_stores.end()) {
        return std::nullopt;
    }
    for (auto& m : it->second) {
        if (m.index == index) {
            SimMessage copy = m;
            if (m.stat == 0) {
                m.stat = 1;
            }
            return copy;
        }
    }
    return std::nullopt;
}

bool SimStorage::erase(const std::string& name, int index) {
    auto it = m_stores.find(name);
    if (it == m_stores.end()) {
        return false;
    }
    auto& slots = it->second;
    auto pos = std::find_if(slots.begin(), slots.end(), [index](const SimMessage& m) { return m.index == index; });
    if (pos == slots.end()) {
        return false;
    }
    slots.erase(pos);
    return true;
}

int SimStorage::used(const std::string& name) const {
    auto it = m_stores.find(name);
    return it == m_stores.end() ? 0 : static_cast<int>(it->second.size());
}

const std::vector<SimMessage>& SimStorage::messages(const std::string& name) const {
    // The function-local static gives an unknown name a reference that stays valid for the
    // program's lifetime.
    static const std::vector<SimMessage> none;
    auto it = m_stores.find(name);
    return it == m_stores.end() ? none : it->second;
}

int tpdu_length(const std::string& hex_pdu) {
    int octets = static_cast<int>(hex_pdu.size() / 2);
    // Returning here also keeps the two-character parse below from running on a string shorter
    // than one octet.
    if (octets == 0) {
        return 0;
    }
    int sca = 0;
    // When the first two characters are not hex, from_chars leaves sca at 0: "ZZ" gives 1 octet
    // minus 1, which is 0.
    std::from_chars(hex_pdu.data(), hex_pdu.data() + 2, sca, 16);
    // "0001000791942143F5000005C8329BFD06" has 17 octets and SMSC length 0, so 17 - 1 - 0 = 16.
    // The max keeps the result from going negative when the length octet exceeds the octets
    // present.
    return std::max(0, octets - 1 - sca);
}

} // namespace dovrel::modemsim
