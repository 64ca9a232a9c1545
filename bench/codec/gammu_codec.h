#pragma once
// libgammu's own PDU functions, wrapped to take and give the same values as our codec, so that
// both sides of each benchmark do the same work: hex in, UTF-8 text out and the reverse.

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Decodes a hex PDU that starts with its SMSC field; the text as UTF-8 ("" on failure).
std::string gammu_decode(const std::string& hex);

// Encodes an SMS-SUBMIT (split into concatenated parts when it does not fit) as hex PDUs.
std::vector<std::string> gammu_encode(const std::string& number, const std::string& utf8_text, bool unicode);

// A pool of decoded parts held the way libgammu's linker takes them.
class GammuPool {
public:
    explicit GammuPool(const std::vector<std::string>& hex_pdus);
    ~GammuPool();
    GammuPool(const GammuPool&) = delete;
    GammuPool& operator=(const GammuPool&) = delete;

    // Links the pool's parts into messages (GSM_LinkSMS); returns the number of messages.
    std::size_t link();

private:
    std::vector<void*> m_inputs;
};

} // namespace bench
