/*
 * Checks the effective group, then the supplementary list, fetched with two getgroups calls: first
 * its size, then its entries.
 */
#include "runtime/group_member.h"

#include <unistd.h>

#include <vector>

namespace dovrel::durable {

bool is_group_member(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // Only the entries returned are scanned; a failure (-1) scans none.
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    }
    return false;
}

} // namespace dovrel::durable
