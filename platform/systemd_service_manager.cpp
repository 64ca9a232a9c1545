/*
 * Maps the service definitions kept in the registry store onto systemd. One shared template unit
 * is used, plus a drop-in per service that sets its description and command line. systemctl is run
 * as a child process to reload, enable or disable, start, stop, signal and query state. Each
 * changing call first checks the name with systemd_unit_name, then updates the store, then the
 * unit files. create removes the store entry again if writing the units fails. start and stop pass
 * --no-block, and query reduces the is-active state to running or stopped.
 */
#include "platform/systemd_service_manager.h"

#include "platform/file_util.h"
#include "platform/name_rules.h"
#include "runtime/text.h"

#include <QProcess>

#include <filesystem>

namespace dovrel::platform {

namespace {

// Each wait (for the start and for the finish) gets this limit, so one call can take up to twice
// as long, plus one more second after a kill.
constexpr int kSystemctlTimeoutMs = 60000;
constexpr std::string_view kDropInFile = "dovrel.conf";

// Unit files expand "%" specifiers everywhere.
std::string escape_specifiers(std::string_view text) {
    // Example: "50% load" becomes "50%% load", which systemd reads back as one "%".
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// One ExecStart word: double-quoted, with backslash escapes; "%" and "$" doubled so that systemd
// neither expands specifiers nor environment variables in it.
std::string quote_exec_word(std::string_view word) {
    // Example: the word a"b%$ becomes "a\"b%%$$", including the surrounding quotes.
    std::string out = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}

} // namespace

// TimeoutStopSec is twice the service's own stop limit (20 s): an orderly stop has ended, or cut its
// work off and ended, well before systemd would kill the process.
std::string systemd_template_unit() {
    return "# Dovrel reception service of one port; each instance (dovrel@COM<n>.service) takes its\n"
           "# command line from its drop-in, written by Dovrel's service control panel.\n"
           "[Unit]\n"
           "Description=Dovrel Reception Service on %i\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "NotifyAccess=main\n"
           "KillMode=mixed\n"
           "TimeoutStopSec=40\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

Result<std::string> systemd_unit_name(std::string_view service_name) {
    Status valid = check_service_name(service_name);
    if (!valid.ok()) return make_error(valid.error());
    const std::string_view prefix = "dovrel.";
    // min keeps substr in range for names shorter than the prefix; such names then fail the prefix
    // comparison.
    const std::string_view instance = service_name.substr(std::min(prefix.size(), service_name.size()));
    if (ascii_lower(service_name.substr(0, prefix.size())) != prefix || instance.empty() ||
        instance.find('.') != std::string_view::npos) {
        return make_error("service names under systemd have the form dovrel.<port>, not \"" +
                          std::string(service_name) + "\"");
    }
    return "dovrel@" + ascii_upper(instance) + ".service";
}

Result<std::string> systemd_drop_in(const ServiceDefinition& definition) {
    if (has_control_characters(definition.display_name)) return make_error("bad display name");
    std::string exec;
    for (const auto& word : definition.command_line) {
        if (has_control_characters(word)) return make_error("a command line word holds control characters");
        // Words are quoted one by one and joined by single spaces. An empty command line gives an
        // empty second ExecStart line.
        exec += (exec.empty() ? "" : " ") + quote_exec_word(word);
    }
    // The empty ExecStart= line clears any command set earlier before the second line sets this
    // service's command.
    return "# Written by Dovrel for " + definition.name + ".\n"
           "[Unit]\n"
           "Description=" + escape_specifiers(definition.display_name) + "\n"
           "\n"
           "[Service]\n"
           "ExecStart=\n"
           "ExecStart=" + exec + "\n";
}

SystemdServiceManager::SystemdServiceManager(Registry registry, std::string unit_dir, std::string systemctl)
    : m_store(std::move(registry)), m_unit_dir(std::move(unit_dir)), m_systemctl(std::move(systemctl)) {}

// check_exit false is for commands whose exit code reports a state rather than a failure, as
// is-active; standard output is returned either way.
Result<std::string> SystemdServiceManager::systemctl(const QStringList& arguments, bool check_exit) const {
    QProcess process;
    process.start(QString::fromStdString(m_systemctl), arguments);
    const std::string command = m_systemctl + " " + arguments.join(' ').toStdString();
    if (!process.waitForStarted(kSystemctlTimeoutMs)) {
        return make_error(command + ": " + process.errorString().toStdString());
    }
    if (!process.waitForFinished(kSystemctlTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return make_error(command + ": no answer in time");
    }
    const std::string output = process.readAllStandardOutput().toStdString();
    // A crash counts as a failure too; the trimmed standard error becomes the message, or "failed"
    // when it is empty.
    if (check_exit && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        const std::string complaint = process.readAllStandardError().trimmed().toStdString();
        return make_error(command + ": " + (complaint.empty() ? "failed" : complaint));
    }
    return output;
}

Status SystemdServiceManager::install_units(const ServiceDefinition& definition, bool start_type_changed) const {
    auto unit = systemd_unit_name(definition.name);
    if (!unit.ok()) return make_error(unit.error());
    auto drop_in = systemd_drop_in(definition);
    if (!drop_in.ok()) return make_error(drop_in.error());
    Status unit_dir = make_directories(m_unit_dir, 0755);
    if (!unit_dir.ok()) return unit_dir;
    const std::string template_path = m_unit_dir + "/dovrel@.service";
    // An unreadable or missing template compares as "", so the file is rewritten only when it is
    // absent or differs, not on every install.
    if (read_file_limited(template_path, 65536).value_or("") != systemd_template_unit()) {
        Status written = write_file_atomically(template_path, systemd_template_unit(), 0644);
        if (!written.ok()) return written;
    }
    const std::string drop_in_dir = m_unit_dir + "/" + *unit + ".d";
    Status dir = make_directories(drop_in_dir, 0755);
    if (!dir.ok()) return dir;
    Status written = write_file_atomically(drop_in_dir + "/" + std::string(kDropInFile), *drop_in, 0644);
    if (!written.ok()) return written;
    // The reload must follow the file writes, so that systemd knows the new drop-in before enable
    // or disable acts on the unit.
    auto reloaded = systemctl({"daemon-reload"});
    if (!reloaded.ok()) return make_error(reloaded.error());
    // enable or disable runs only when the start type changed. create passes true only for
    // automatic starts, so an on-demand service gets no disable at creation.
    if (start_type_changed) {
        const QString verb = definition.start_type == StartType::automatic ? "enable" : "disable";
        auto enabled = systemctl({verb, QString::fromStdString(*unit)});
        if (!enabled.ok()) return make_error(enabled.error());
    }
    return ok_status();
}

// The name form is checked before the store, so a malformed name reports the naming rule rather
// than "does not exist".
Result<std::string> SystemdServiceManager::unit_of_existing(std::string_view name) const {
    auto unit = systemd_unit_name(name);
    if (!unit.ok()) return unit;
    if (!m_store.exists(name)) return make_error("service \"" + std::string(name) + "\" does not exist");
    return unit;
}

Status SystemdServiceManager::create(const ServiceDefinition& definition) {
    // A name systemd cannot carry is refused before anything is stored; the rollback below covers
    // only file and systemctl failures.
    auto unit = systemd_unit_name(definition.name);
    if (!unit.ok()) return make_error(unit.error());
    Status stored = m_store.create(definition);
    if (!stored.ok()) return stored;
    Status installed = install_units(definition, definition.start_type == StartType::automatic);
    if (!installed.ok()) {
        (void)m_store.remove(definition.name);  // no half-made service
        return installed;
    }
    return ok_status();
}

Status SystemdServiceManager::configure(std::string_view name, const ServiceChanges& changes) {
    auto unit = unit_of_existing(name);
    if (!unit.ok()) return make_error(unit.error());
    // The old start type is read before the change, so install_units can tell whether enable or
    // disable has to run.
    auto before = m_store.read(name);
    if (!before.ok()) return make_error(before.error());
    auto changed = m_store.change(name, changes);
    if (!changed.ok()) return make_error(changed.error());
    return install_units(*changed, before->start_type != changed->start_type);
}

Result<ServiceStatus> SystemdServiceManager::query(std::string_view name) const {
    ServiceStatus status;
    auto definition = m_store.read(name);
    // A service the store cannot read is reported as the default status rather than as an error.
    if (!definition.ok()) return status;
    auto unit = systemd_unit_name(name);
    if (!unit.ok()) return make_error(unit.error());
    status.exists = true;
    status.start_type = definition->start_type;
    // is-active exits non-zero for every state but "active"; its output names the state.
    auto active = systemctl({"is-active", QString::fromStdString(*unit)}, false);
    if (!active.ok()) return make_error(active.error());
    const std::string state = QString::fromStdString(*active).trimmed().toStdString();
    // Transitional states count as running, so a starting or stopping unit is not shown as
    // stopped; inactive, failed and any other output count as stopped.
    const bool running = state == "active" || state == "activating" || state == "deactivating" ||
                         state == "reloading" || state == "refreshing";
    status.state = running ? ServiceState::running : ServiceState::stopped;
    return status;
}

Result<ServiceDefinition> SystemdServiceManager::definition(std::string_view name) const { return m_store.read(name); }

Status SystemdServiceManager::start(std::string_view name) {
    auto unit = unit_of_existing(name);
    if (!unit.ok()) return make_error(unit.error());
    // With --no-block, systemctl returns once the job is queued; a unit that then fails to start
    // shows only in a later query.
    auto done = systemctl({"start", "--no-block", QString::fromStdString(*unit)});
    return done.ok() ? ok_status() : Status(make_error(done.error()));
}

Status SystemdServiceManager::stop(std::string_view name) {
    auto unit = unit_of_existing(name);
    if (!unit.ok()) return make_error(unit.error());
    auto done = systemctl({"stop", "--no-block", QString::fromStdString(*unit)});
    return done.ok() ? ok_status() : Status(make_error(done.error()));
}

Status SystemdServiceManager::control(std::string_view name, int code) {
    // Only the re-read code is accepted; it becomes SIGHUP sent to the unit's main process alone.
    if (code != kRereadControl) return make_error("unsupported control code " + std::to_string(code));
    auto unit = unit_of_existing(name);
    if (!unit.ok()) return make_error(unit.error());
    auto done = systemctl({"kill", "--signal=SIGHUP", "--kill-who=main", QString::fromStdString(*unit)});
    return done.ok() ? ok_status() : Status(make_error(done.error()));
}

Status SystemdServiceManager::remove(std::string_view name) {
    auto unit = unit_of_existing(name);
    if (!unit.ok()) return make_error(unit.error());
    (void)systemctl({"disable", QString::fromStdString(*unit)});  // a service that was never enabled is fine
    std::error_code error;
    // remove_all of a missing drop-in directory is no error, so a partly installed unit can still
    // be removed. The shared template stays in place.
    std::filesystem::remove_all(m_unit_dir + "/" + *unit + ".d", error);
    if (error) return make_error("cannot remove the unit of \"" + std::string(name) + "\": " + error.message());
    Status removed = m_store.remove(name);
    if (!removed.ok()) return removed;
    // The reload comes last, so systemd forgets the removed drop-in only after the store entry is
    // gone.
    auto reloaded = systemctl({"daemon-reload"});
    return reloaded.ok() ? ok_status() : Status(make_error(reloaded.error()));
}

// The listing comes from the store alone; systemd is not asked.
Result<std::vector<std::string>> SystemdServiceManager::enumerate(std::string_view pattern) const {
    return m_store.names(pattern);
}

} // namespace dovrel::platform
