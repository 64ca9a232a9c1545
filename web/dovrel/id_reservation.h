#pragma once
// The queued-message identifiers of a port never repeat, across restarts of the web thread and of
// the process (a kill included): a client that asks about its old identifier must never reach
// another client's message. A small file beside the port's spool base holds the highest identifier
// that any instance may have issued; an instance reserves identifiers in blocks ahead of issuing
// them, so the file is written once per block and a restart goes on above the last reservation.

#include "runtime/result.h"

#include <cstdint>
#include <string>

namespace dovrel::web::dovrel_soap {

class IdReservation {
public:
    // The largest identifier a client can be given: the operations declare identifiers unsignedInt.
    static constexpr std::uint64_t kLargestId = 4294967295u;

    // Reads what earlier instances reserved: none when the file is missing, an error when it holds
    // anything but a decimal number, or 0, which no reservation writes, or a number that leaves no
    // identifier up to kLargestId (then no identifier can be issued safely).
    static Result<IdReservation> open(std::string path, std::uint64_t block = 1000);

    // Identifiers up to this were (or may have been) issued before: a new numbering starts above it.
    std::uint64_t reserved() const { return m_reserved; }
    const std::string& path() const { return m_path; }

    // Makes sure the file covers id before it is handed out; written (atomically) only when id lies
    // beyond the last reservation. An id beyond kLargestId is refused: the numbering has run out.
    Status cover(std::uint64_t id);

private:
    IdReservation(std::string path, std::uint64_t block, std::uint64_t reserved)
        : m_path(std::move(path)), m_block(block == 0 ? 1 : block), m_reserved(reserved) {}

    std::string m_path;
    std::uint64_t m_block;
    std::uint64_t m_reserved;
};

} // namespace dovrel::web::dovrel_soap
