#include "platform/running_programs.h"

#include <signal.h>

#include <algorithm>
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

} // namespace

RunningProgramEntry::RunningProgramEntry(pid_t pid, std::string program) : m_pid(pid) {
    std::lock_guard lock(registry_mutex());
    registry().push_back({pid, std::move(program)});
}

RunningProgramEntry::~RunningProgramEntry() {
    std::lock_guard lock(registry_mutex());
    std::erase_if(registry(), [this](const RunningProgram& p) { return p.pid == m_pid; });
}

std::vector<RunningProgram> running_programs() {
    std::lock_guard lock(registry_mutex());
    return registry();
}

std::vector<RunningProgram> end_running_programs() {
    std::lock_guard lock(registry_mutex());
    std::vector<RunningProgram> ended;
    for (const auto& program : registry()) {
        if (program.pid > 0 && ::kill(program.pid, SIGKILL) == 0) ended.push_back(program);
    }
    return ended;
}

} // namespace dovrel::platform
