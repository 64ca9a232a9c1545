#include "platform/direct_service_manager.h"
#include "platform/file_util.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

namespace direct_service_manager_test {

using namespace dovrel::platform;

namespace {

class DirectServiceTest : public testing::Test {
protected:
    DirectServiceTest()
        : m_dir(dovrel::test::make_scratch_subdir("direct")),
          m_manager(Registry(RegistryRoots{m_dir + "/user", m_dir + "/machine"}), m_dir + "/run") {}

    ServiceDefinition child_service(const std::string& name) {
        return {name, "Dovrel Reception Service on COM1", {SERVICE_CHILD, events_file()}, StartType::automatic,
                "Dovrel: handle incoming messages (COM1)"};
    }
    std::string events_file() const { return m_dir + "/events"; }
    std::string events() const { return read_file_limited(events_file(), 65536).value_or(""); }

    // The child runs on its own schedule: it gets 20 s.
    template <typename Condition>
    bool eventually(Condition condition) {
        return dovrel::test::wait_until(condition, 20000);
    }

    ServiceState state(const std::string& name) { return m_manager.query(name).value().state; }

    std::string m_dir;
    DirectServiceManager m_manager;
};

} // namespace

TEST_F(DirectServiceTest, StartsRereadsAndStopsARealChild) {
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM1")).ok());
    auto status = m_manager.query("DOVREL.com1");
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->exists);
    EXPECT_EQ(status->state, ServiceState::stopped);
    EXPECT_EQ(status->start_type, StartType::automatic);
    EXPECT_EQ(m_manager.stop("dovrel.COM1").error(), "service \"dovrel.COM1\" is not running");

    ASSERT_TRUE(m_manager.start("dovrel.COM1").ok());
    ASSERT_TRUE(eventually([&] { return events() == "started\n"; })) << events();
    EXPECT_EQ(state("dovrel.COM1"), ServiceState::running);
    EXPECT_FALSE(m_manager.start("dovrel.com1").ok());  // already running

    ASSERT_TRUE(m_manager.control("dovrel.COM1", kRereadControl).ok());
    ASSERT_TRUE(eventually([&] { return events() == "started\nreread\n"; })) << events();
    EXPECT_EQ(m_manager.control("dovrel.COM1", 129).error(), "unsupported control code 129");

    ASSERT_TRUE(m_manager.stop("dovrel.COM1").ok());
    ASSERT_TRUE(eventually([&] { return state("dovrel.COM1") == ServiceState::stopped; }));
    EXPECT_EQ(events(), "started\nreread\nstopped\n");
}

TEST_F(DirectServiceTest, ReusedPidOfAnotherProcessIsNotTheService) {
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM2")).ok());
    // A pid file naming a live process (ourselves) with another start time.
    ASSERT_TRUE(make_directories(m_dir + "/run", 0755).ok());
    ASSERT_TRUE(write_file_atomically(m_dir + "/run/dovrel.com2.pid", std::to_string(::getpid()) + " 1\n", 0644).ok());
    EXPECT_EQ(state("dovrel.COM2"), ServiceState::stopped);
    EXPECT_FALSE(m_manager.stop("dovrel.COM2").ok());  // and we are not sent SIGTERM
}

TEST_F(DirectServiceTest, DefinitionsAreCreatedConfiguredEnumeratedAndRemoved) {
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM1")).ok());
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM12")).ok());
    ASSERT_TRUE(m_manager.create(child_service("other.COM3")).ok());
    EXPECT_EQ(m_manager.create(child_service("Dovrel.com1")).error(), "service \"Dovrel.com1\" already exists");
    EXPECT_FALSE(m_manager.create({"dovrel.COM4", "x", {"relative/prog"}, StartType::automatic, ""}).ok());
    EXPECT_FALSE(m_manager.create({"../x", "x", {"/bin/true"}, StartType::automatic, ""}).ok());
    ASSERT_TRUE(m_manager.create({"other.COM5", "x", {m_dir + "/missing-program"}, StartType::automatic, ""}).ok());
    auto started = m_manager.start("other.COM5");
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.error().rfind("cannot start service \"other.COM5\": ", 0), 0u) << started.error();
    EXPECT_EQ(m_manager.query("other.COM5")->state, ServiceState::stopped);

    EXPECT_EQ(m_manager.enumerate("dovrel.COM*").value_or({}), (std::vector<std::string>{"dovrel.COM1", "dovrel.COM12"}));

    ServiceChanges changes;
    changes.start_type = StartType::on_demand;
    changes.command_line = std::vector<std::string>{"/opt/new dir/dovrel", "-MODE=NTSVC", "COM1"};
    ASSERT_TRUE(m_manager.configure("dovrel.com1", changes).ok());
    auto definition = m_manager.definition("dovrel.COM1");
    ASSERT_TRUE(definition.ok());
    EXPECT_EQ(definition->command_line, *changes.command_line);
    EXPECT_EQ(definition->display_name, "Dovrel Reception Service on COM1");  // unchanged
    EXPECT_EQ(m_manager.query("dovrel.COM1")->start_type, StartType::on_demand);

    ASSERT_TRUE(m_manager.remove("dovrel.COM1").ok());
    EXPECT_FALSE(m_manager.query("dovrel.COM1")->exists);
    EXPECT_FALSE(m_manager.remove("dovrel.COM1").ok());
    EXPECT_FALSE(m_manager.configure("dovrel.COM1", changes).ok());
    EXPECT_FALSE(m_manager.start("dovrel.COM1").ok());
    EXPECT_EQ(m_manager.enumerate("dovrel.COM*").value_or({}), std::vector<std::string>{"dovrel.COM12"});
}

} // namespace direct_service_manager_test
