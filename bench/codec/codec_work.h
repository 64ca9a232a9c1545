#pragma once
// The work both codecs do in the benchmarks, ours and libgammu's side by side: the same input for
// both, and a check that both give the same answer before their speed means anything.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Outgoing {
    const char* name;
    std::string text;
    bool unicode;
};

// Messages to send: 7-bit short, 7-bit in three parts, UCS2 in two parts.
const std::vector<Outgoing>& outgoing_messages();

// A pool as the modem thread keeps it: mostly second parts still waiting for their first part,
// and every tenth message complete. The hex PDUs, parts in arrival order.
std::vector<std::string> pending_pool(std::size_t parts);

// One operation done once by our codec and once by libgammu's, on the same input.
struct WorkPair {
    std::string name;  // "decode", "encode/1", "assemble/300", ...
    std::function<void()> ours;
    std::function<void()> peer;
};

// The pairs with a peer ratio; reassembly over a pool of pool_parts parts.
std::vector<WorkPair> work_pairs(std::size_t pool_parts);

// Exits with a message when the codecs disagree on any input of the benchmarks.
void check_agreement();

} // namespace bench
