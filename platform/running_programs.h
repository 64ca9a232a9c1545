#pragma once
// The child programs this process waits for (a rule's program whose output goes into a variable, a
// plugin's `exec`), known by process id, so that a process that must end within its stop time can say which are still
// running and end them with it instead of waiting for them.

#include <sys/types.h>

#include <string>
#include <vector>

namespace dovrel::platform {

struct RunningProgram {
    pid_t pid = 0;
    std::string program;
};

// Keeps one program listed while it lives; thread-safe.
class RunningProgramEntry {
public:
    RunningProgramEntry(pid_t pid, std::string program);
    ~RunningProgramEntry();
    RunningProgramEntry(const RunningProgramEntry&) = delete;
    RunningProgramEntry& operator=(const RunningProgramEntry&) = delete;

private:
    pid_t m_pid;
};

// While it lives, the children that this thread starts are listed as well: for a command (a
// plugin's `exec`) that starts its programs and waits for them without telling their process ids.
class RunningChildrenEntry {
public:
    RunningChildrenEntry();
    ~RunningChildrenEntry();
    RunningChildrenEntry(const RunningChildrenEntry&) = delete;
    RunningChildrenEntry& operator=(const RunningChildrenEntry&) = delete;

private:
    pid_t m_thread;
};

std::vector<RunningProgram> running_programs();

// Kills every listed program (SIGKILL); the ones it reached.
std::vector<RunningProgram> end_running_programs();

} // namespace dovrel::platform
