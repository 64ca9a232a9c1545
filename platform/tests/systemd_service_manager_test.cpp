#include "platform/file_util.h"
#include "platform/systemd_service_manager.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace systemd_service_manager_test {

using namespace dovrel::platform;

namespace {

// A fake systemctl on PATH that records each call as one line and answers is-active from a file.
constexpr const char* kFakeSystemctl = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls"
if [ -e "$dir/fail" ]; then cat "$dir/fail" >&2; exit 1; fi
if [ "$1" = is-active ]; then
  if [ -e "$dir/active" ]; then cat "$dir/active"; exit 0; fi
  echo inactive; exit 3
fi
exit 0
)";

class SystemdServiceTest : public testing::Test {
protected:
    // m_manager is built from m_dir in this initializer list, which works only because m_dir is
    // declared before m_manager; reordering the fields would hand the manager an unset folder.
    SystemdServiceTest()
        : m_dir(dovrel::test::make_scratch_subdir("systemd")),
          m_manager(Registry(RegistryRoots{m_dir + "/user", m_dir + "/machine"}), m_dir + "/units") {
        const std::string bin = m_dir + "/bin";
        EXPECT_TRUE(make_directories(bin, 0755).ok());
        EXPECT_TRUE(write_file_atomically(bin + "/systemctl", kFakeSystemctl, 0755).ok());
        m_saved_path = std::getenv("PATH");
        // Prepending the fake's folder makes it win over any real systemctl; the destructor
        // restores the saved PATH.
        setenv("PATH", (bin + ":" + m_saved_path).c_str(), 1);
    }
    ~SystemdServiceTest() override { setenv("PATH", m_saved_path.c_str(), 1); }

    std::string calls() {
        const std::string text = read_file_limited(m_dir + "/bin/calls", 65536).value_or("");
        std::filesystem::remove(m_dir + "/bin/calls");
        return text;
    }
    void set_file(const std::string& name, const std::string& text) {
        ASSERT_TRUE(write_file_atomically(m_dir + "/bin/" + name, text, 0644).ok());
    }

    // The second string is what the drop-in writes as Description=, as the first test checks.
    static ServiceDefinition com1(StartType start_type) {
        return {"dovrel.COM1", "Dovrel Reception Service on COM1", {"/usr/bin/dovrel", "-MODE=NTSVC", "COM1"},
                start_type, "Dovrel: handle incoming messages (COM1)"};
    }

    std::string m_dir;
    std::string m_saved_path;
    SystemdServiceManager m_manager;
};

} // namespace

TEST_F(SystemdServiceTest, CreateWritesUnitsReloadsAndEnablesAutomaticStart) {
    ASSERT_TRUE(m_manager.create(com1(StartType::automatic)).ok());
    // An automatic start type adds enable after daemon-reload; with on_demand only the reload is
    // called, as the next test shows.
    EXPECT_EQ(calls(), "daemon-reload\nenable dovrel@COM1.service\n");
    EXPECT_EQ(read_file_limited(m_dir + "/units/dovrel@.service", 65536).value_or(""), systemd_template_unit());
    const std::string drop_in =
        read_file_limited(m_dir + "/units/dovrel@COM1.service.d/dovrel.conf", 65536).value_or("");
    EXPECT_NE(drop_in.find("ExecStart=\"/usr/bin/dovrel\" \"-MODE=NTSVC\" \"COM1\"\n"), std::string::npos) << drop_in;
    EXPECT_NE(drop_in.find("Description=Dovrel Reception Service on COM1\n"), std::string::npos);

    // The lowercase name finds the service created as "dovrel.COM1", so lookups here do not depend
    // on case.
    auto status = m_manager.query("dovrel.com1");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(status->exists);
    // No active file exists yet, so the fake prints "inactive" with exit 3, which query reports as
    // stopped.
    EXPECT_EQ(status->state, ServiceState::stopped);
    EXPECT_EQ(status->start_type, StartType::automatic);
    EXPECT_EQ(calls(), "is-active dovrel@COM1.service\n");
    set_file("active", "deactivating\n");  // a stopping service still counts as running
    EXPECT_EQ(m_manager.query("dovrel.COM1")->state, ServiceState::running);
}

TEST_F(SystemdServiceTest, StartStopControlAndRemoveDoNotWait) {
    ASSERT_TRUE(m_manager.create(com1(StartType::on_demand)).ok());
    EXPECT_EQ(calls(), "daemon-reload\n");
    ASSERT_TRUE(m_manager.start("dovrel.COM1").ok());
    ASSERT_TRUE(m_manager.control("dovrel.COM1", kRereadControl).ok());
    ASSERT_TRUE(m_manager.stop("dovrel.COM1").ok());
    // --no-block makes systemctl return without waiting for the job, and kRereadControl turns into
    // SIGHUP sent only to the main process.
    EXPECT_EQ(calls(),
              "start --no-block dovrel@COM1.service\n"
              "kill --signal=SIGHUP --kill-who=main dovrel@COM1.service\n"
              "stop --no-block dovrel@COM1.service\n");
    // Any control code other than kRereadControl is refused.
    EXPECT_FALSE(m_manager.control("dovrel.COM1", 1).ok());
    EXPECT_FALSE(m_manager.start("dovrel.COM2").ok());  // never created: systemctl is not asked
    // The empty log shows that the refused control call did not reach systemctl either.
    EXPECT_EQ(calls(), "");

    ServiceChanges changes;
    changes.start_type = StartType::automatic;
    ASSERT_TRUE(m_manager.configure("dovrel.COM1", changes).ok());
    // Switching to automatic reloads and then enables the unit.
    EXPECT_EQ(calls(), "daemon-reload\nenable dovrel@COM1.service\n");

    ASSERT_TRUE(m_manager.remove("dovrel.COM1").ok());
    // remove disables the unit before the reload, deletes its drop-in folder, and leaves nothing
    // for query or a wildcard enumerate to find.
    EXPECT_EQ(calls(), "disable dovrel@COM1.service\ndaemon-reload\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/units/dovrel@COM1.service.d"));
    EXPECT_FALSE(m_manager.query("dovrel.COM1")->exists);
    EXPECT_TRUE(m_manager.enumerate("dovrel.COM*")->empty());
}

TEST_F(SystemdServiceTest, FailuresComeBackAsTextsAndLeaveNoHalfService) {
    set_file("fail", "Failed to reload daemon: Access denied\n");
    auto created = m_manager.create(com1(StartType::automatic));
    ASSERT_FALSE(created.ok());
    // The error is "systemctl <arguments>: " followed by the fake's stderr with its trailing
    // newline removed.
    EXPECT_EQ(created.error(), "systemctl daemon-reload: Failed to reload daemon: Access denied");
    // The failed reload leaves no service behind for query to find.
    EXPECT_FALSE(m_manager.query("dovrel.COM1")->exists);
    EXPECT_FALSE(m_manager.create({"other.COM1", "x", {"/bin/true"}, StartType::automatic, ""}).ok());
}

TEST(SystemdUnits, ExecStartQuotesEveryWord) {
    ServiceDefinition definition{"dovrel.COM3", "100% \"odd\"", {"/opt/my dir/dovrel", "a\"b\\c", "$HOME", "%i"},
                                 StartType::automatic, ""};
    auto drop_in = systemd_drop_in(definition);
    ASSERT_TRUE(drop_in.ok());
    // Each word is double-quoted, '"' and '\' get a backslash, and '$' and '%' are doubled so
    // systemd expands neither variables nor specifiers.
    EXPECT_NE(drop_in->find(R"(ExecStart="/opt/my dir/dovrel" "a\"b\\c" "$$HOME" "%%i")"), std::string::npos) << *drop_in;
    // Description doubles '%' but leaves quotes as they are.
    EXPECT_NE(drop_in->find("Description=100%% \"odd\"\n"), std::string::npos);
    definition.command_line.push_back("line\nbreak");
    EXPECT_FALSE(systemd_drop_in(definition).ok());
    EXPECT_EQ(systemd_unit_name("Dovrel.com3").value_or("?"), "dovrel@COM3.service");
    // A second dot in the name is refused.
    EXPECT_FALSE(systemd_unit_name("dovrel.COM3.x").ok());
}

} // namespace systemd_service_manager_test
