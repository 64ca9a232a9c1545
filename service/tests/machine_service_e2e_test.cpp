// The machine-wide service host as a process: start, status line, re-read, stop.

#include "platform/port_paths.h"
#include "platform/registry.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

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

class MachineServiceE2E : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(machine_spool_root());
        paths = port_paths(RunAs::machine, 1);
        fs::remove(paths.log_file);
        std::ofstream(paths.rule_file) << "DVRv1.00\n\n";  // an empty rule table
        (void)registry.delete_value(Hive::local_machine, kProductKey, "LastNTError");
        // Port I/O off: the service runs without a modem.
        ASSERT_TRUE(registry.write(Hive::local_machine, port_key(1), "PortSettings", "9600,n,8,1,none-").ok());
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    void start() {
        process.start(dovrel_binary(), {"-MODE=NTSVC", "COM1"});
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    Registry registry;
    PortPaths paths;
    QProcess process;
};

} // namespace

TEST_F(MachineServiceE2E, StartsRereadsAndStops) {
    FileReads rule_file_reads(paths.rule_file);
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("<STATUS> Dovrel v. 1.87: started at ") != std::string::npos; }, 10000));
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
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("started at") != std::string::npos; }, 10000));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(3000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string log = dovrel::test::read_text_file(paths.log_file);
    EXPECT_NE(log.find("<STATUS> Shut down at "), std::string::npos) << log;
    EXPECT_EQ(registry.read(Hive::local_machine, port_key(1), "lastMessage").value_or("").rfind("Shut down at ", 0), 0u);
}

TEST_F(MachineServiceE2E, MissingSpoolBaseFolderIsRecordedAsSetupError) {
    fs::remove_all(machine_spool_root());
    start();
    ASSERT_TRUE(dovrel::test::wait_until([&] { return registry.read(Hive::local_machine, kProductKey, "LastNTError").ok(); }, 10000));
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
    ASSERT_TRUE(dovrel::test::wait_until([&] { return dovrel::test::read_text_file(paths.log_file).find("started at") != std::string::npos; }, 10000));
    const std::string first_log = dovrel::test::read_text_file(paths.log_file);
    for (const QString& mode : {QString("-MODE=NTSVC"), QString("-MODE=DS")}) {
        QProcess second;
        second.start(dovrel_binary(), {mode, "COM1"});
        ASSERT_TRUE(second.waitForFinished(10000)) << mode.toStdString();
        EXPECT_EQ(second.exitCode(), 1) << mode.toStdString();
        const std::string error = second.readAllStandardError().toStdString();
        EXPECT_NE(error.find("COM1 is already served by another Dovrel process"), std::string::npos) << error;
    }
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_EQ(dovrel::test::read_text_file(paths.log_file).rfind(first_log, 0), 0u) << "the first process's log was replaced";
}

TEST_F(MachineServiceE2E, BadPortArgumentFails) {
    QProcess bad;
    bad.start(dovrel_binary(), {"-MODE=NTSVC", "LPT1"});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 1);
}
