#include "odbc/spool/stopped_port.h"

#include "platform/port_lock.h"
#include "platform/port_paths.h"

#include <unistd.h>

namespace dovrel::odbc::spool {

bool port_stopped_here(int number) {
    if (::access(platform::port_lock_path(number).c_str(), F_OK) != 0) return false;
    // Taken for a moment and let go at once: a lock that can be taken belongs to no running process.
    auto lock = platform::PortLock::acquire(platform::RunAs::desktop, number);
    return lock && lock->held();
}

} // namespace dovrel::odbc::spool
