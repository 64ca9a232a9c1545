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

// While it lives, the children that this thread starts by fork (as Tcl's `exec` does) lead process
// groups of their own, so that what they start in turn can be ended with them.
class OwnGroupChildren {
public:
    OwnGroupChildren();
    ~OwnGroupChildren();
    OwnGroupChildren(const OwnGroupChildren&) = delete;
    OwnGroupChildren& operator=(const OwnGroupChildren&) = delete;

private:
    bool m_before;
};

std::vector<RunningProgram> running_programs();

// Kills (SIGKILL) a program and the process group it leads: its own children go with it, also those
// that outlive it or ignore SIGTERM. True when the program was reached.
bool kill_with_its_group(pid_t pid);

// Kills every listed program with its group; the ones it reached.
std::vector<RunningProgram> end_running_programs();

} // namespace dovrel::platform
