#include "web/dovrel/id_reservation.h"

#include "platform/file_util.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace dovrel::web::dovrel_soap {

Result<IdReservation> IdReservation::open(std::string path, std::uint64_t block) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return IdReservation(std::move(path), block, 0);
    auto text = platform::read_file_limited(path, 64);
    if (!text) return make_error(text.error());
    std::string digits = *text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
    std::uint64_t reserved = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), reserved);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return make_error("\"" + path + "\" does not hold a number");
    }
    // A reservation covers at least one identifier: 0 is a damaged or emptied file, and starting from 1
    // would issue identifiers again.
    if (reserved == 0) return make_error("\"" + path + "\" holds 0, not a reservation");
    // A client could not be given the next identifier; the next after the largest 64-bit number would
    // even start again at 1.
    if (reserved >= kLargestId) {
        return make_error("\"" + path + "\" holds " + digits + ": no identifier is left up to " +
                          std::to_string(kLargestId));
    }
    return IdReservation(std::move(path), block, reserved);
}

Status IdReservation::cover(std::uint64_t id) {
    if (id <= m_reserved) return ok_status();
    if (id > kLargestId) return make_error("\"" + m_path + "\": no identifier is left up to " + std::to_string(kLargestId));
    // Never beyond the largest: a restart then finds the numbering used up, as it is.
    const std::uint64_t next = std::min(id - 1 + m_block, kLargestId);
    if (auto written = platform::write_file_atomically(m_path, std::to_string(next) + "\n", 0644); !written) {
        return make_error(written.error());
    }
    m_reserved = next;
    return ok_status();
}

} // namespace dovrel::web::dovrel_soap
