#include "odbc/spool/stopped_port.h"

#include "platform/port_lock.h"
#include "platform/port_paths.h"

#include <unistd.h>

namespace dovrel::odbc::spool {

// A port of this machine runs as its machine-wide service or as this user's desktop process, each
// with a lock file of its own. It has stopped when at least one of them is here and none is held.
bool port_stopped_here(int number) {
    bool ran_here = false;
    for (const platform::RunAs run_as : {platform::RunAs::machine, platform::RunAs::desktop}) {
        if (::access(platform::port_lock_path(run_as, number).c_str(), F_OK) != 0) continue;
        ran_here = true;
        // Taken for a moment and let go at once: a lock that can be taken belongs to no running
        // process. One we may not open (another user's) counts as held.
        auto lock = platform::PortLock::acquire(run_as, number);
        if (!lock || !lock->held()) return false;
    }
    return ran_here;
}

} // namespace dovrel::odbc::spool
