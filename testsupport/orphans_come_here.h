#pragma once
// While it lives, this process is the one that orphaned processes below it are handed to (instead of
// the system's first process), so that a test can see them end and reap them itself.

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace dovrel::test {

class OrphansComeHere {
public:
    OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphansComeHere(const OrphansComeHere&) = delete;
    OrphansComeHere& operator=(const OrphansComeHere&) = delete;

    // Reaps the ended processes of the group that are this process's children (its orphans among
    // them); true once no process of the group is left.
    static bool group_ended(pid_t group) {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        return ::kill(-group, 0) != 0 && errno == ESRCH;
    }
};

} // namespace dovrel::test
