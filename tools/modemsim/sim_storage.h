#pragma once
// The simulated modem's message storages ("ME", "SM", ...): numbered slots holding a PDU and its
// status as 3GPP TS 27.005 counts it (0 received unread, 1 received read, 2 stored unsent, 3 stored sent).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::modemsim {

struct SimMessage {
    int index = 0;
    int stat = 0;
    std::string pdu;  // hex, with the SMSC field
};

class SimStorage {
public:
    static constexpr int capacity = 30;

    SimStorage();

    bool has(const std::string& name) const { return m_stores.count(name) != 0; }
    std::vector<std::string> names() const;
    // Adds an empty storage (no-op when present).
    void add_storage(const std::string& name) { m_stores[name]; }

    // Puts a message in the lowest free slot; its index, or nothing when the storage is full or unknown.
    std::optional<int> store(const std::string& name, const std::string& pdu, int stat = 0);
    // The messages with status stat (4 = all), in index order; received unread ones become read.
    std::vector<SimMessage> list(const std::string& name, int stat);
    // One message; an unread one becomes read.
    std::optional<SimMessage> read(const std::string& name, int index);
    bool erase(const std::string& name, int index);
    int used(const std::string& name) const;
    const std::vector<SimMessage>& messages(const std::string& name) const;

private:
    std::map<std::string, std::vector<SimMessage>> m_stores;
};

// The TPDU length of a PDU whose first octet counts its SMSC field (what AT+CMGL reports).
int tpdu_length(const std::string& hex_pdu);

} // namespace dovrel::modemsim
