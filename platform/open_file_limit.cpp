/*
 * Lifts the soft descriptor limit to the hard one with getrlimit and setrlimit, and reports the
 * limits then in force; a failing call gives strerror's text.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace dovrel::platform {

Result<OpenFileLimit> raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return make_error(std::strerror(errno));
    // When the limits are already equal, no call is made and the values read are returned.
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return make_error(std::strerror(errno));
        limit = raised;
    }
    return OpenFileLimit{static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(limit.rlim_max)};
}

} // namespace dovrel::platform
