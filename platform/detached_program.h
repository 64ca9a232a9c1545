#pragma once
// Starts a program that runs on by itself: in a session of its own, not a child of this process (so
// it never stays behind as a zombie here), with standard input and error at /dev/null and standard
// output shared with this process. The two steps in between (the session leader that starts the
// program and then ends) share this process's memory until the program's exec, as vfork does, so
// the start costs no copy of this process's page tables whatever its size.

#include "runtime/result.h"

#include <string>
#include <vector>

namespace dovrel::platform {

// `program` is a path (no PATH search here). The error text names the failed step: "execv: <reason>".
Status start_detached_program(const std::string& program, const std::vector<std::string>& arguments);

} // namespace dovrel::platform
