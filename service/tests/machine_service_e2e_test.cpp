// The machine-wide service host as a process: start, status line, re-read, stop.

#include "platform/lock_holder.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/rule_file.h"
#include "testsupport/failure_report.h"
#include "testsupport/odbc_config.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "testsupport/silent_local_database.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace dovrel;
using namespace dovrel::platform;
namespace fs = std::filesystem;

namespace {

QString dovrel_binary() { return QString::fromStdString(test::dovrel_executable()); }

// How often a file was read (opened without writing and closed again) since the watch began: each
// load of the configuration reads the rule file once.
class FileReads {
public:
    explicit FileReads(const std::string& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) ::inotify_add_watch(m_fd, path.c_str(), IN_CLOSE_NOWRITE);
    }
    ~FileReads() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got; ++m_reads) {
                at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + at)->len);
            }
        }
        return m_reads;
    }

private:
    int m_fd;
    int m_reads = 0;
};

// A signal mask of /proc/<pid>/status ("SigBlk" held, "ShdPnd" waiting); 0 when it cannot be read.
unsigned long long signal_mask(qint64 pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
    }
    return 0;
}

bool log_has(const std::string& path, const std::string& text) {
    return dovrel::test::read_text_file(path).find(text) != std::string::npos;
}

class MachineServiceE2E : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(machine_spool_root());
        paths = port_paths(RunAs::machine, 1);
        fs::remove(paths.log_file);
        std::ofstream(paths.rule_file) << "DVRv1.00\n\n";  // an empty rule table
        (void)registry.delete_value(Hive::local_machine, kProductKey, "LastNTError");
        // Each test starts from ports with no settings: a device an earlier test named (a pty since
        // closed, whose number another process may now hold) or a plugin it set would carry over.
        for (const Hive hive : {Hive::local_machine, Hive::current_user}) {
            for (const int number : {1, 2}) (void)registry.delete_key(hive, port_key(number));
        }
        // Port I/O off: the service runs without a modem, on a pseudo-terminal of its own that it
        // only locks.
        ASSERT_TRUE(registry.write(Hive::local_machine, port_key(1), "PortSettings", "9600,n,8,1,none-").ok());
        devices.give(registry, RunAs::machine, 1);
        report.watch("service", &process, paths.log_file);
    }
    void TearDown() override {
        for (QProcess* p : {&process, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        report.print_if_failed();
    }
    void start() { ASSERT_TRUE(test::start_dovrel(process, {"-MODE=NTSVC", "COM1"})); }

    Registry registry;
    PortPaths paths;
    QProcess process;
    QProcess second;  // a process started beside the first
    test::PortDevices devices;
    test::FailureReport report;
};

} // namespace

TEST_F(MachineServiceE2E, StartsRereadsAndStops) {
    FileReads rule_file_reads(paths.rule_file);
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("<STATUS> Dovrel v. 1.87: started at ") != std::string::npos; }, 60000));
    EXPECT_EQ(dovrel::test::read_text_file(paths.log_file).rfind("<STATUS> Dovrel v. 1.87: started at ") , 20u);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return registry.read(Hive::local_machine, port_key(1), "lastMessage").value_or("").rfind(
                                 "Dovrel v. 1.87: started at ", 0) == 0; }, 5000));
    EXPECT_EQ(registry.read(Hive::local_machine, kProductKey, "LastNT").value_or(""), "COM1");
    EXPECT_TRUE(fs::is_directory(paths.spool_dir));

    // A suppression pattern takes effect on re-read: the next STATUS line is dropped.
    ASSERT_TRUE(registry.write(Hive::local_machine, port_key(1), "Plugin.y0logfilt", "suppress {*Shut down*}").ok());
    // The configuration is read again (after its first reading), so the signal was caught and the
    // pattern is in force before the stop.
    ASSERT_TRUE(dovrel::test::wait_until([&] { return rule_file_reads.count() >= 1; }));
    ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return rule_file_reads.count() >= 2; }));
    EXPECT_EQ(process.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(3000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(dovrel::test::read_text_file(paths.log_file).find("Shut down at"), std::string::npos);
}

TEST_F(MachineServiceE2E, ShutdownLineAndExitWithinTheDelay) {
    (void)registry.delete_value(Hive::local_machine, port_key(1), "Plugin.y0logfilt");
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("started at") != std::string::npos; }, 60000));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(3000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string log = dovrel::test::read_text_file(paths.log_file);
    EXPECT_NE(log.find("<STATUS> Shut down at "), std::string::npos) << log;
    EXPECT_EQ(registry.read(Hive::local_machine, port_key(1), "lastMessage").value_or("").rfind("Shut down at ", 0), 0u);
}

// Guards a stop while the first rules load: the load waits on a database that takes the connection
// and never answers, and a stop then was recorded for the panel as the rules not loading in time.
TEST_F(MachineServiceE2E, StopWhileTheFirstRulesLoadIsAStop) {
    dovrel::test::install_odbc_config();
    dovrel::test::SilentLocalDatabase database(dovrel::test::make_scratch_subdir("silent_db_ntsvc"));
    ASSERT_TRUE(database.listening());
    ASSERT_TRUE(rules::fio_write(paths.rule_file, database.connection_string(), {"sql {} {} {edit:query {SELECT 1}}"}));
    start();
    // The rules load has reached the database.
    ASSERT_TRUE(database.wait_for_client(std::chrono::seconds(60)));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string log = dovrel::test::read_text_file(paths.log_file);
    EXPECT_NE(log.find("<STATUS> Shut down at "), std::string::npos) << log;
    const auto error = registry.read(Hive::local_machine, kProductKey, "LastNTError");
    EXPECT_FALSE(error.ok()) << error.value_or("");
}

TEST_F(MachineServiceE2E, MissingSpoolBaseFolderIsRecordedAsSetupError) {
    fs::remove_all(machine_spool_root());
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return registry.read(Hive::local_machine, kProductKey, "LastNTError").ok(); }, 60000));
    const std::string error = registry.read(Hive::local_machine, kProductKey, "LastNTError").value_or("");
    EXPECT_NE(error.find("sessionCOM1."), std::string::npos) << error;
    EXPECT_EQ(process.state(), QProcess::Running);  // still registered as running
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(3000));
}

// Guards against two processes on one port: a second service (or a desktop process of the same port)
// started beside the first took its journals and rotated its log away, and kept running.
TEST_F(MachineServiceE2E, SecondProcessOnThePortIsRefused) {
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("started at") != std::string::npos; }, 60000));
    const std::string first_log = dovrel::test::read_text_file(paths.log_file);
    report.watch("second process", &second);
    ASSERT_TRUE(test::start_dovrel(second, {"-MODE=NTSVC", "COM1"}));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    const std::string error = second.readAllStandardError().toStdString();
    EXPECT_NE(error.find("COM1 is already served by another Dovrel process (pid " + std::to_string(process.processId())),
              std::string::npos)
        << error;
    // The refusal is the log's last line and the port's status message; nothing before it was replaced.
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_EQ(dovrel::test::read_text_file(paths.log_file).rfind(first_log, 0), 0u) << "the first process's log was replaced";
    EXPECT_TRUE(log_has(paths.log_file, "<STATUS> not starting: COM1 is already served"));
}

// Guards the start against a stop or re-read that comes before the handlers stand: a SIGHUP sent in
// the first 20 ms ended the process by the signal's default action (exit 129, no log line).
TEST_F(MachineServiceE2E, ReloadRightAfterTheStartIsHeldUntilCaught) {
    FileReads rule_file_reads(paths.rule_file);
    start();
    const qint64 pid = process.processId();
    constexpr unsigned long long hup = 1ULL << (SIGHUP - 1);
    // As early as the signal is held: well before the handlers stand.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(signal_mask(pid, "SigBlk") & hup) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(signal_mask(pid, "SigBlk") & hup) << "SIGHUP is not held at the start";
    ::kill(static_cast<pid_t>(pid), SIGHUP);
    // Caught once the handlers stand (no longer waiting), and the service up with its rules read.
    ASSERT_TRUE(dovrel::test::wait_until([&] {
        return process.state() != QProcess::Running ||
               (rule_file_reads.count() >= 1 && !(signal_mask(pid, "ShdPnd") & hup) && log_has(paths.log_file, "started at"));
    }));
    ASSERT_EQ(process.state(), QProcess::Running) << "exit code " << process.exitCode();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(3000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// Which process starts first and which mode it runs in must not matter: a desktop process and a
// machine-wide service (or two ports) naming one device never both serve it, and the one refused
// says which process holds it, on standard error, in its log and in its status message.
struct SharedDeviceCase {
    const char* name;
    RunAs first_run_as;
    int first_port;
    RunAs second_run_as;
    int second_port;
};

class SharedDevice : public MachineServiceE2E, public testing::WithParamInterface<SharedDeviceCase> {};

QString mode_switch(RunAs run_as) { return run_as == RunAs::machine ? "-MODE=NTSVC" : "-MODE=DS"; }

TEST_P(SharedDevice, SecondProcessIsRefusedNamingTheHolder) {
    const SharedDeviceCase& c = GetParam();
    test::PseudoTerminal device;
    ASSERT_FALSE(device.path().empty());
    for (const auto& [run_as, number] : {std::pair{c.first_run_as, c.first_port}, std::pair{c.second_run_as, c.second_port}}) {
        ASSERT_TRUE(registry.write(hive_of(run_as), port_key(number), kDeviceValue, device.path()).ok());
        ASSERT_TRUE(registry.write(hive_of(run_as), port_key(number), "PortSettings", "9600,n,8,1,none").ok());
    }
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");  // a desktop process runs without a tray here
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    ASSERT_TRUE(test::start_dovrel(process, {mode_switch(c.first_run_as), QString::fromStdString(port_name(c.first_port))}));
    const PortPaths first = port_paths(c.first_run_as, c.first_port);
    report.watch("first process", nullptr, first.log_file);
    // The modem thread holds the device while its channel is open (nothing answers on the pty, so it
    // stays open until the first command's time-out).
    ASSERT_TRUE(dovrel::test::wait_until([&] { return log_has(first.log_file, "<STATUS> Port opened"); }, 60000));

    const PortPaths second_paths = port_paths(c.second_run_as, c.second_port);
    second.setProcessEnvironment(env);
    report.watch("second process", &second, second_paths.log_file);
    ASSERT_TRUE(test::start_dovrel(second, {mode_switch(c.second_run_as), QString::fromStdString(port_name(c.second_port))}));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    const std::string reason =
        "not starting: " + device.path() + " is held by another process (pid " + std::to_string(process.processId()) + ": ";
    const std::string error = second.readAllStandardError().toStdString();
    EXPECT_NE(error.find("dovrel: " + reason), std::string::npos) << error;
    EXPECT_TRUE(log_has(second_paths.log_file, "<STATUS> " + reason)) << dovrel::test::read_text_file(second_paths.log_file);
    EXPECT_EQ(registry.read(hive_of(c.second_run_as), port_key(c.second_port), "lastMessage").value_or("").rfind(reason, 0), 0u);
    EXPECT_EQ(process.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SharedDevice,
    testing::Values(
        // The panel's F9 as Desktop Applet, then as NT Service, on one port.
        SharedDeviceCase{"DesktopFirstThenService", RunAs::desktop, 1, RunAs::machine, 1},
        SharedDeviceCase{"ServiceFirstThenDesktop", RunAs::machine, 1, RunAs::desktop, 1},
        // Two ports whose "Device" names one modem.
        SharedDeviceCase{"TwoPortsOneDevice", RunAs::machine, 1, RunAs::machine, 2}),
    [](const testing::TestParamInfo<SharedDeviceCase>& info) { return std::string(info.param.name); });

// Guards standard error, the log and the status line against the command line of a lock holder that
// a refusal quotes: another process's arguments may imitate an entry and carry terminal controls.
TEST_F(MachineServiceE2E, ARefusalQuotesTheHoldersCommandLineWithoutForgingALine) {
    const std::string device = registry.read(Hive::local_machine, port_key(1), kDeviceValue).value_or("");
    ASSERT_FALSE(device.empty());
    const std::string forged = "2026/12/17 13:00:00 <STATUS> Shut down at 2026/12/17 13:00:00";
    QProcess holder;  // flock holds the device; its shell waits for the end of its input
    holder.start("flock", {"-o", "-x", QString::fromStdString(device), "sh", "-c", "read line",
                           QString::fromStdString("x\n" + forged + "\x1b[2J")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    const auto end_holder = [&holder] {
        holder.closeWriteChannel();
        if (!holder.waitForFinished(5000)) holder.kill();
        holder.waitForFinished(2000);
    };
    ASSERT_TRUE(test::wait_until([&] { return !lock_holder_text(device).empty(); }, 10000)) << "flock took no lock";

    start();
    ASSERT_TRUE(process.waitForFinished(30000));
    end_holder();
    EXPECT_EQ(process.exitCode(), 1);
    const std::string quoted = "flock -o -x " + device + " sh -c read line x";
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_NE(error.find(quoted + "\n    " + forged + "\\x1b[2J)\n"), std::string::npos) << error;
    EXPECT_EQ(error.find("\n2026/"), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    const std::string log = test::read_text_file(paths.log_file);
    EXPECT_NE(log.find(quoted + "\r\n    " + forged + "\\x1b[2J)\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n2026/"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    const std::string status = registry.read(Hive::local_machine, port_key(1), "lastMessage").value_or("");
    EXPECT_NE(status.find(quoted + "\\n" + forged + "\\x1b[2J)"), std::string::npos) << status;
    EXPECT_EQ(status.find_first_of("\r\n\x1b"), std::string::npos) << status;
}

// Another local user cannot keep a port's machine-wide service down: the lock file is the service's
// own (0600 in a folder only it writes), and a desktop process locks in its user's own folder. Nor
// can they stretch its start by holding the registry keys' lock files that an earlier version left
// open to others (guards a start that served its modem only after minutes, each write of the port's
// status waiting 100 s).
enum class ForeignHold { port_lock_file, desktop_process, registry_lock_files };

struct ForeignHolderCase {
    const char* name;
    ForeignHold hold;
};

void PrintTo(const ForeignHolderCase& row, std::ostream* out) { *out << row.name; }

class ForeignHolder : public MachineServiceE2E, public testing::WithParamInterface<ForeignHolderCase> {};

TEST_P(ForeignHolder, CannotKeepTheServiceDown) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
    // The other user may reach the machine root (as on a real machine) and has folders of their own.
    for (fs::path p = machine_spool_root(); p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == fs::path(dovrel::test::scratch_dir())) break;
    }
    // What an earlier version left: a lock file anyone could open.
    const std::string lock = machine_spool_root() + "/sessionCOM1.lock";
    std::ofstream(lock).flush();
    fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    QStringList holder = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // The port's and the product's keys, whose lock files an earlier version made open to others.
    const std::string product_key_folder = registry.roots().local_machine + "/software/brannick/dovrel";
    const std::vector<std::string> registry_locks = {product_key_folder + "/.lock", product_key_folder + "/com1/.lock"};
    QProcess other;
    if (GetParam().hold == ForeignHold::desktop_process) {
        const std::string home = dovrel::test::make_scratch_subdir("nobody");
        for (const char* sub : {"config", "data/Brannick", "run"}) fs::create_directories(fs::path(home) / sub);
        std::ofstream(home + "/data/Brannick/da4com1.dvr") << "DVRv1.00\n\n";  // an empty rule table
        // Their port names no device of the machine either.
        RegistryRoots roots = RegistryRoots::from_environment();
        roots.current_user = home + "/config/dovrel/registry";
        const Registry their_registry(roots);
        devices.give_none(their_registry, RunAs::desktop, 1);
        ASSERT_TRUE(test::has_own_device(their_registry, RunAs::desktop, 1));
        ASSERT_EQ(std::system(("chown -R 65534:65534 " + home).c_str()), 0);
        fs::permissions(home, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "/config"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(home + "/data"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home + "/run"));
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        other.setProcessEnvironment(env);
        holder << dovrel_binary() << "-MODE=DS" << "COM1";
        other.start("/usr/bin/setpriv", holder);
        ASSERT_TRUE(other.waitForStarted(5000));
        ASSERT_TRUE(dovrel::test::wait_until(
            [&] { return log_has(home + "/data/Brannick/da4com1.log", "started at") || other.state() != QProcess::Running; }, 60000));
        ASSERT_EQ(other.state(), QProcess::Running) << other.readAllStandardError().toStdString();
    } else if (GetParam().hold == ForeignHold::registry_lock_files) {
        ASSERT_TRUE(registry.write(Hive::local_machine, kProductKey, "LastNT", "COM1").ok());
        for (const auto& file : registry_locks) ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
        // Shared, as any user who may read a file can take it.
        for (const auto& file : registry_locks) holder << "/usr/bin/flock" << "-o" << "-s" << QString::fromStdString(file);
        // And the port key's folder, where the replacement of its old lock file once waited 5 s a write.
        holder << "/usr/bin/flock" << "-o" << "-s" << QString::fromStdString(product_key_folder + "/com1");
        holder << "sh" << "-c" << "echo held; exec sleep 60";
        other.start("/usr/bin/setpriv", holder);
        ASSERT_TRUE(other.waitForReadyRead(30000)) << other.readAllStandardError().toStdString();
    } else {
        holder << "/usr/bin/flock" << "-n" << QString::fromStdString(lock) << "sh" << "-c" << "echo held; exec sleep 30";
        other.start("/usr/bin/setpriv", holder);
        ASSERT_TRUE(other.waitForReadyRead(30000)) << other.readAllStandardError().toStdString();
    }

    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return log_has(paths.log_file, "started at") || process.state() != QProcess::Running; }, 60000));
    EXPECT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (GetParam().hold == ForeignHold::registry_lock_files) {
        // Its status is in the registry as soon as the start is through, not after the holder's waits.
        EXPECT_TRUE(dovrel::test::wait_until([&] { return registry.read(Hive::local_machine, port_key(1), "lastMessage")
                                                                   .value_or("").find("started at ") != std::string::npos; }, 30000));
        for (const auto& file : registry_locks) {
            ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        }
    }
    other.kill();
    other.waitForFinished(3000);
}

INSTANTIATE_TEST_SUITE_P(Holders, ForeignHolder,
                         testing::Values(ForeignHolderCase{"FlockOnTheLockFile", ForeignHold::port_lock_file},
                                         ForeignHolderCase{"DesktopProcessOfAnotherUser", ForeignHold::desktop_process},
                                         ForeignHolderCase{"SharedFlocksOnOldRegistryLockFiles", ForeignHold::registry_lock_files}),
                         [](const testing::TestParamInfo<ForeignHolderCase>& info) { return std::string(info.param.name); });

// The drop folder of the send utility is group-writable whatever the service's umask: a member of
// its group, not root, queues a message. Guards the folder made as drwxr-x--- under umask 022, where
// the group's member got "Can't write to spool directory"; and, by its sticky bit, one member's
// queued message against another member who would remove or replace it.
struct DropFolderCase {
    const char* name;
    bool left_by_earlier_version;  // the folder is there already, made with the group's write taken away
};
void PrintTo(const DropFolderCase& row, std::ostream* out) { *out << row.name; }

class SpoolDropFolder : public MachineServiceE2E, public testing::WithParamInterface<DropFolderCase> {};

TEST_P(SpoolDropFolder, MembersOfItsGroupQueueMessages) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the send utility as another user needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
    const std::string folder = port_paths(RunAs::machine, 1).spool_dir;
    fs::remove_all(folder);
    if (GetParam().left_by_earlier_version) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0750), fs::perm_options::replace);
    }
    // The sending user may reach the machine root, as on a real machine.
    for (fs::path p = machine_spool_root(); p != p.root_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == fs::path(dovrel::test::scratch_dir())) break;
    }
    const mode_t umask_before = ::umask(022);  // the usual umask of a service
    start();
    ::umask(umask_before);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return log_has(paths.log_file, "started at") || process.state() != QProcess::Running; }, 60000));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    // Stopped before sending: the file then stays where the utility put it.
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));

    struct stat made {};
    ASSERT_EQ(::stat(folder.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 01770u) << std::oct << (made.st_mode & 07777);
    // The administrator gives the folder to the group of the send utility's users.
    const gid_t senders = 4242;
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), senders), 0);
    QProcess sender;
    sender.start("/usr/bin/setpriv", {"--reuid=65534", QStringLiteral("--regid=%1").arg(senders), "--clear-groups", "--",
                                      dovrel_binary(), "-MODE=SEND", "-via", "COM1:", "0123", "Hello"});
    ASSERT_TRUE(sender.waitForFinished(30000));
    const std::string said = sender.readAllStandardOutput().toStdString() + sender.readAllStandardError().toStdString();
    EXPECT_EQ(sender.exitCode(), 0) << said;
    std::vector<fs::path> queued;
    for (const auto& file : fs::directory_iterator(folder)) queued.push_back(file.path());
    ASSERT_EQ(queued.size(), 1u) << said;
    EXPECT_EQ(dovrel::test::read_text_file(queued[0].string()), "0123\n\nHello");
    // The sticky bit: another member can neither remove nor replace the queued message.
    QProcess other;
    other.start("/usr/bin/setpriv", {"--reuid=65533", QStringLiteral("--regid=%1").arg(senders), "--clear-groups", "--",
                                     "/bin/sh", "-c", "rm -f \"$1\"; echo +9 >\"$2\" && mv -f \"$2\" \"$1\"", "sh",
                                     QString::fromStdString(queued[0].string()), QString::fromStdString(folder + ".other")});
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_NE(other.exitCode(), 0);
    EXPECT_EQ(dovrel::test::read_text_file(queued[0].string()), "0123\n\nHello") << other.readAllStandardError().toStdString();
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Folders, SpoolDropFolder,
                         testing::Values(DropFolderCase{"MadeByTheService", false},
                                         DropFolderCase{"LeftByAnEarlierVersionWithoutGroupWrite", true}),
                         [](const testing::TestParamInfo<DropFolderCase>& info) { return std::string(info.param.name); });

TEST_F(MachineServiceE2E, BadPortArgumentFails) {
    QProcess bad;
    bad.start(dovrel_binary(), {"-MODE=NTSVC", "LPT1"});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 1);
}
