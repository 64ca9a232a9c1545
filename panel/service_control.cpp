/*
 * Drives a port's service in one of two ways, chosen by RunAs: a desktop process reached through
 * an IPC server named after the port plus an autostart entry, or a machine-wide service through
 * the service manager. Each method derives the service name from the port and then branches on the
 * mode. The command line built from the stored executable is shared by autostart entries, created
 * or reconfigured services and detached starts. install_rules copies a rule file into the port's
 * folder and only then records its name and modification time in the port's registry key.
 */
#include "panel/service_control.h"

#include "platform/desktop_data_folder.h"
#include "platform/file_util.h"
#include "platform/ipc_client.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <sys/stat.h>

namespace dovrel::panel {

using platform::RunAs;

namespace {

// A rule file far larger than any table a user edits is refused rather than copied.
constexpr std::size_t kMaxRuleFileSize = 64 * 1024 * 1024;

} // namespace

// Port 3 gives "dovrel.com3"; state, stop and signal_update all reach the desktop process by this
// name.
std::string desktop_server_name(int port) { return "dovrel.com" + std::to_string(port); }

ServiceControl::ServiceControl(const platform::Registry& registry, platform::ServiceManager& services,
                               platform::Autostart autostart, std::string executable)
    : m_registry(registry), m_services(services), m_autostart(std::move(autostart)), m_executable(std::move(executable)) {}

// Element 0 is the executable, which start() runs as the program, with the rest passed as
// arguments; only the mode flag differs between desktop and machine-wide.
std::vector<std::string> ServiceControl::command_line(RunAs run_as, int port) const {
    return {m_executable, run_as == RunAs::desktop ? "-MODE=DS" : "-MODE=NTSVC", platform::port_name(port)};
}

ServiceState ServiceControl::state(RunAs run_as, int port) const {
    const std::string name = platform::service_name_for_port(port);
    // Desktop: running means the IPC server exists, and autostart means an autostart entry under
    // the service name exists.
    if (run_as == RunAs::desktop) {
        return {platform::ipc_server_exists(desktop_server_name(port)), m_autostart.exists(name)};
    }
    auto status = m_services.query(name);
    // A failed query and a missing service both read as not running with no autostart.
    if (!status || !status->exists) return {};
    return {status->state == platform::ServiceState::running, status->start_type == platform::StartType::automatic};
}

Status ServiceControl::create_or_configure(RunAs run_as, int port, std::optional<bool> autostart) const {
    const std::string name = platform::service_name_for_port(port);
    const std::string port_text = platform::port_name(port);
    if (run_as == RunAs::desktop) {
        // Desktop mode has no service definition to keep, so without an autostart choice there is
        // nothing to do.
        if (!autostart) return ok_status();
        return *autostart ? m_autostart.write(name, command_line(run_as, port)) : m_autostart.remove(name);
    }
    auto status = m_services.query(name);
    if (!status) return make_error(status.error());
    if (status->exists) {
        platform::ServiceChanges changes;
        changes.display_name = "Dovrel Reception Service on " + port_text;
        changes.command_line = command_line(run_as, port);
        // Without an autostart choice the existing start type is left as it is; only the display
        // name and command line are rewritten.
        if (autostart) changes.start_type = *autostart ? platform::StartType::automatic : platform::StartType::on_demand;
        return m_services.configure(name, changes);
    }
    // A missing service with autostart false stays missing, since creating it would set an
    // automatic start.
    if (autostart && !*autostart) return ok_status();
    platform::ServiceDefinition definition;
    definition.name = name;
    definition.display_name = "Dovrel Reception Service on " + port_text;
    definition.command_line = command_line(run_as, port);
    definition.start_type = platform::StartType::automatic;
    definition.description = "Dovrel: handle incoming messages (" + port_text + ")";
    return m_services.create(definition);
}

Status ServiceControl::start(RunAs run_as, int port) const {
    if (run_as == RunAs::machine) return m_services.start(platform::service_name_for_port(port));
    const auto line = command_line(run_as, port);
    QStringList arguments;
    // Skips element 0, the program itself, because startDetached takes the program and its
    // arguments separately.
    for (std::size_t i = 1; i < line.size(); ++i) arguments << QString::fromStdString(line[i]);
    // Returns once the process is launched; whether it comes up is seen later through state().
    if (!QProcess::startDetached(QString::fromStdString(line.front()), arguments)) {
        return make_error("couldn't execute \"" + line.front() + "\"");
    }
    return ok_status();
}

Status ServiceControl::stop(RunAs run_as, int port) const {
    if (run_as == RunAs::machine) return m_services.stop(platform::service_name_for_port(port));
    // The desktop process is asked to stop by a message to its IPC server; no signal is sent to
    // the process.
    return platform::ipc_post(desktop_server_name(port), "StopService");
}

void ServiceControl::signal_update(RunAs run_as, int port) const {
    // Results are discarded, so the caller never sees an error from either request.
    if (run_as == RunAs::machine) {
        (void)m_services.control(platform::service_name_for_port(port), platform::kRereadControl);
    } else {
        (void)platform::ipc_post(desktop_server_name(port), "PleaseRereadConfig");
    }
}

Status ServiceControl::install_rules(RunAs run_as, int port, const std::string& rule_file) const {
    // stat runs before the read so that the recorded LastFileMTime is the source file's time in
    // whole seconds.
    struct stat info {};
    if (::stat(rule_file.c_str(), &info) != 0) return make_error("couldn't read \"" + rule_file + "\": " + platform::errno_text(errno));
    // Reads the whole file into memory; files above kMaxRuleFileSize (64 MiB) are refused.
    auto content = platform::read_file_limited(rule_file, kMaxRuleFileSize);
    if (!content) return make_error(content.error());
    const platform::PortPaths paths = platform::port_paths(run_as, port);
    const std::string folder = std::filesystem::path(paths.rule_file).parent_path().string();
    // The user's folder is the user's alone, whoever makes it first.
    const Status made = run_as == RunAs::desktop ? platform::make_desktop_data_folder()
                                                 : platform::make_directories(folder, 0755);
    // A folder that can't be made stops here, before any file or registry value changes.
    if (!made) return made;
    // The copy carries the connection string and its password, as the editor's file does: its owner's alone.
    if (Status copied = platform::write_file_atomically(paths.rule_file, *content, 0600); !copied) return copied;
    // Recorded only once the service's copy is in place, so the status line never claims a copy that failed.
    return m_registry.write_values(platform::hive_of(run_as), platform::port_key(port),
                                   {{"LastFileName", rule_file}, {"LastFileMTime", std::to_string(info.st_mtim.tv_sec)}});
}

} // namespace dovrel::panel
