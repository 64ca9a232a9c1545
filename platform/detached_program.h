#pragma once
// Starts a program that runs on by itself: in a session of its own, not a child of this process (so
// it never stays behind as a zombie here), with standard input and error at /dev/null and standard
// output shared with this process (at /dev/null where this process has none open). No other
// descriptor of this process goes along, whether or not it is close-on-exec. The two steps in between (the session leader that starts the
// program and then ends) share this process's memory until the program's exec, as vfork does, so
// the start costs no copy of this process's page tables whatever its size.

#include "runtime/result.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace dovrel::platform {

struct DetachedOptions {
    // Standard output at /dev/null as well, instead of shared with this process.
    bool output_to_null = false;
    // The program's working folder; empty: this process's.
    std::string working_directory;
    // SIGTERM and SIGHUP blocked across the exec, as a service started this way expects: a stop or
    // re-read sent at once then waits for the service's handlers, even while the dynamic loader runs.
    // The program lets them through itself; without this option it gets this thread's mask.
    bool hold_service_signals = false;
};

// `program` is a path (no PATH search here). The error text names the failed step: "execv: <reason>".
// The program's process id.
Result<pid_t> start_detached_program(const std::string& program, const std::vector<std::string>& arguments,
                                     const DetachedOptions& options = {});

} // namespace dovrel::platform
