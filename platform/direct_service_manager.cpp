/*
 * Runs services as detached processes and tracks each one by a pid file holding its pid and start
 * time, so a recycled pid is not taken for the service. ServiceStore keeps the definitions. start
 * reads a definition, lets one starter in at a time through a lock file beside the pid file,
 * checks running_pid, launches the command line with start_detached_program and writes the record
 * atomically. stop and control only signal a process that running_pid confirms, and query derives
 * running or stopped the same way.
 */
#include "platform/direct_service_manager.h"

#include "platform/base_dirs.h"
#include "platform/detached_program.h"
#include "platform/file_util.h"
#include "runtime/text.h"

#include <signal.h>

#include <sstream>

namespace dovrel::platform {

namespace {

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), and
// whether it is still alive (not a zombie). Together with the pid it names one process for good.
struct ProcessStamp {
    unsigned long long start_time = 0;
    bool alive = false;
};

// Field 2, the command name, sits in parentheses and may itself contain spaces or ')', so parsing
// starts after the last ')'. The first word after it is the state (field 3), and field 22 is the
// start time.
std::optional<ProcessStamp> process_stamp(int pid) {
    auto stat = read_file_limited("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat.ok()) return std::nullopt;
    const size_t paren = stat->rfind(')');
    if (paren == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(paren + 1));
    std::string state;
    fields >> state;
    std::string field;
    // Skips fields 4 through 21. A shorter line leaves the stream failed, so the start time read
    // below fails and gives nothing.
    for (int i = 4; i < 22 && fields >> field; ++i) {
    }
    ProcessStamp stamp;
    if (!(fields >> stamp.start_time)) return std::nullopt;
    // Z is a zombie and X a dead process; either one means the pid no longer runs.
    stamp.alive = state != "Z" && state != "X";
    return stamp;
}

} // namespace

DirectServiceManager::DirectServiceManager(Registry registry, std::string run_dir)
    : m_store(std::move(registry)), m_run_dir(run_dir.empty() ? machine_root() + "/run" : std::move(run_dir)) {}

std::string DirectServiceManager::pid_file(std::string_view name) const {
    // The name is lowercased, so names that differ only in case share one pid file and one lock
    // file.
    return m_run_dir + "/" + ascii_lower(name) + ".pid";
}

std::optional<int> DirectServiceManager::running_pid(std::string_view name) const {
    auto text = read_file_limited(pid_file(name), 256);
    if (!text.ok()) return std::nullopt;
    std::istringstream fields(*text);
    int pid = 0;
    unsigned long long start_time = 0;
    // A record missing either number, or naming pid 0 or 1, counts as not running.
    if (!(fields >> pid >> start_time) || pid <= 1) return std::nullopt;
    auto stamp = process_stamp(pid);
    // A recycled pid belongs to another process with another start time.
    if (!stamp || !stamp->alive || stamp->start_time != start_time) return std::nullopt;
    return pid;
}

Status DirectServiceManager::create(const ServiceDefinition& definition) { return m_store.create(definition); }

Status DirectServiceManager::configure(std::string_view name, const ServiceChanges& changes) {
    auto changed = m_store.change(name, changes);
    if (!changed.ok()) return make_error(changed.error());
    return ok_status();
}

Result<ServiceStatus> DirectServiceManager::query(std::string_view name) const {
    ServiceStatus status;
    auto definition = m_store.read(name);
    // A missing definition is no error: the status comes back without exists set.
    if (!definition.ok()) return status;
    status.exists = true;
    status.start_type = definition->start_type;
    status.state = running_pid(name) ? ServiceState::running : ServiceState::stopped;
    return status;
}

Result<ServiceDefinition> DirectServiceManager::definition(std::string_view name) const { return m_store.read(name); }

Status DirectServiceManager::start(std::string_view name) {
    auto definition = m_store.read(name);
    if (!definition.ok()) return make_error(definition.error());
    Status dir = make_directories(m_run_dir, 0755);
    if (!dir.ok()) return dir;
    // One starter at a time, so that two starts cannot both find the service stopped.
    auto lock = FileLock::acquire(pid_file(name) + ".lock");
    if (!lock.ok()) return make_error(lock.error());
    if (running_pid(name)) return make_error("service \"" + std::string(name) + "\" is already running");

    // Started with SIGTERM and SIGHUP held: a stop or re-read sent at once waits for the service's
    // handlers instead of ending it while the dynamic loader still runs.
    DetachedOptions options;
    options.output_to_null = true;
    options.working_directory = "/";
    options.hold_service_signals = true;
    // The first element of the command line is the program path, and the rest are its arguments.
    const std::vector<std::string> arguments(definition->command_line.begin() + 1, definition->command_line.end());
    auto started = start_detached_program(definition->command_line.front(), arguments, options);
    // A pid of 0 or 1 is treated as a failed start, the same as an error from
    // start_detached_program.
    if (!started || *started <= 1) {
        return make_error("cannot start service \"" + std::string(name) + "\": " +
                          (started ? std::string("no process") : started.error()));
    }
    const pid_t pid = *started;
    auto stamp = process_stamp(pid);
    // If the stamp cannot be read, 0 is written as the start time.
    const std::string record =
        std::to_string(pid) + " " + std::to_string(stamp ? stamp->start_time : 0) + "\n";
    // The lock is released only when it goes out of scope after this write, so a second starter
    // waiting on it finds the new record.
    return write_file_atomically(pid_file(name), record, 0644);
}

Status DirectServiceManager::signal_running(std::string_view name, int signal_number) const {
    if (!m_store.exists(name)) return make_error("service \"" + std::string(name) + "\" does not exist");
    auto pid = running_pid(name);
    if (!pid) return make_error("service \"" + std::string(name) + "\" is not running");
    // The pid was confirmed just before this kill; the error text comes from errno set by kill.
    if (::kill(*pid, signal_number) != 0) {
        return make_error("cannot signal service \"" + std::string(name) + "\": " + errno_text(errno));
    }
    return ok_status();
}

Status DirectServiceManager::stop(std::string_view name) { return signal_running(name, SIGTERM); }

Status DirectServiceManager::control(std::string_view name, int code) {
    // Only kRereadControl is accepted, and it is sent as SIGHUP.
    if (code != kRereadControl) return make_error("unsupported control code " + std::to_string(code));
    return signal_running(name, SIGHUP);
}

Status DirectServiceManager::remove(std::string_view name) { return m_store.remove(name); }

Result<std::vector<std::string>> DirectServiceManager::enumerate(std::string_view pattern) const {
    return m_store.names(pattern);
}

} // namespace dovrel::platform
