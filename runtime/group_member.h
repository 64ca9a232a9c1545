#pragma once
// Whether this process belongs to a group: its effective group or one of its supplementary groups.
// A file of ours may be given such a group (fchown), and a file of the group read through it.

#include <sys/types.h>

namespace dovrel::durable {

bool is_group_member(gid_t group);

} // namespace dovrel::durable
