#include "platform/running_programs.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

namespace dovrel::platform {

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<RunningProgram>& registry() {
    static std::vector<RunningProgram> programs;
    return programs;
}

std::vector<pid_t>& parent_threads() {
    static std::vector<pid_t> threads;
    return threads;
}

thread_local bool t_children_in_own_group = false;

// In a child that fork made: a group of its own where its thread asked for it.
void lead_own_group() {
    if (t_children_in_own_group) (void)::setpgid(0, 0);
}

// The program a process runs: its first word, as it was started.
std::string program_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(in, first, '\0');
    return first;
}

// The listed programs and the children of the listed threads, once each. The registry's lock is held.
std::vector<RunningProgram> listed_programs() {
    std::vector<RunningProgram> programs = registry();
    for (const pid_t thread : parent_threads()) {
        std::ifstream children("/proc/self/task/" + std::to_string(thread) + "/children");
        for (pid_t child = 0; children >> child;) {
            const bool known = std::any_of(programs.begin(), programs.end(),
                                           [child](const RunningProgram& p) { return p.pid == child; });
            if (!known) programs.push_back({child, program_of(child)});
        }
    }
    return programs;
}

} // namespace

RunningProgramEntry::RunningProgramEntry(pid_t pid, std::string program) : m_pid(pid) {
    std::lock_guard lock(registry_mutex());
    registry().push_back({pid, std::move(program)});
}

RunningProgramEntry::~RunningProgramEntry() {
    std::lock_guard lock(registry_mutex());
    std::erase_if(registry(), [this](const RunningProgram& p) { return p.pid == m_pid; });
}

RunningChildrenEntry::RunningChildrenEntry() : m_thread(::gettid()) {
    std::lock_guard lock(registry_mutex());
    parent_threads().push_back(m_thread);
}

RunningChildrenEntry::~RunningChildrenEntry() {
    std::lock_guard lock(registry_mutex());
    auto& threads = parent_threads();
    threads.erase(std::find(threads.begin(), threads.end(), m_thread));
}

OwnGroupChildren::OwnGroupChildren() : m_before(t_children_in_own_group) {
    static const bool installed = ::pthread_atfork(nullptr, nullptr, &lead_own_group) == 0;
    (void)installed;
    t_children_in_own_group = true;
}

OwnGroupChildren::~OwnGroupChildren() { t_children_in_own_group = m_before; }

std::vector<RunningProgram> running_programs() {
    std::lock_guard lock(registry_mutex());
    return listed_programs();
}

bool kill_with_its_group(pid_t pid) {
    if (pid <= 0) return false;
    // No group has the program's id unless the program made it: then it is the program's group.
    (void)::kill(-pid, SIGKILL);
    return ::kill(pid, SIGKILL) == 0;
}

std::vector<RunningProgram> end_running_programs() {
    std::lock_guard lock(registry_mutex());
    std::vector<RunningProgram> ended;
    for (const auto& program : listed_programs()) {
        if (kill_with_its_group(program.pid)) ended.push_back(program);
    }
    return ended;
}

} // namespace dovrel::platform
