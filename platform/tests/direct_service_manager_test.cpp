/*
 * Tests DirectServiceManager against a scratch registry and run directory, with a real child
 * program named by SERVICE_CHILD. The child writes one line per event into an events file, which
 * the tests poll. The cases cover start, re-read and stop, a re-read sent right after the start,
 * and the signal masks of programs the child launches. They also cover a pid file naming a foreign
 * process, and creating, configuring, listing and removing definitions with names matched
 * regardless of case.
 */
#include "platform/direct_service_manager.h"
#include "platform/file_util.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace direct_service_manager_test {

using namespace dovrel::platform;

namespace {

class DirectServiceTest : public testing::Test {
protected:
    DirectServiceTest()
        : m_dir(dovrel::test::make_scratch_subdir("direct")),
          m_manager(Registry(RegistryRoots{m_dir + "/user", m_dir + "/machine"}), m_dir + "/run") {}

    // The child gets the events file as its argument; only the service name varies between tests.
    ServiceDefinition child_service(const std::string& name) {
        return {name, "Dovrel Reception Service on COM1", {SERVICE_CHILD, events_file()}, StartType::automatic,
                "Dovrel: handle incoming messages (COM1)"};
    }
    std::string events_file() const { return m_dir + "/events"; }
    // A missing events file reads as empty.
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
    // Queried in another letter case: names are matched regardless of case.
    auto status = m_manager.query("DOVREL.com1");
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status->exists);
    EXPECT_EQ(status->state, ServiceState::stopped);
    EXPECT_EQ(status->start_type, StartType::automatic);
    // Stopping a stopped service is an error naming the service, not a no-op.
    EXPECT_EQ(m_manager.stop("dovrel.COM1").error(), "service \"dovrel.COM1\" is not running");

    ASSERT_TRUE(m_manager.start("dovrel.COM1").ok());
    ASSERT_TRUE(eventually([&] { return events() == "started\n"; })) << events();
    EXPECT_EQ(state("dovrel.COM1"), ServiceState::running);
    EXPECT_FALSE(m_manager.start("dovrel.com1").ok());  // already running

    ASSERT_TRUE(m_manager.control("dovrel.COM1", kRereadControl).ok());
    ASSERT_TRUE(eventually([&] { return events() == "started\nreread\n"; })) << events();
    // Only kRereadControl is accepted; 129 is refused with its number in the message.
    EXPECT_EQ(m_manager.control("dovrel.COM1", 129).error(), "unsupported control code 129");

    ASSERT_TRUE(m_manager.stop("dovrel.COM1").ok());
    ASSERT_TRUE(eventually([&] { return state("dovrel.COM1") == ServiceState::stopped; }));
    // The last line shows the stop reached the child's own handling rather than ending it by the
    // default action.
    EXPECT_EQ(events(), "started\nreread\nstopped\n");
}

// Regression: a re-read sent right after the start ended the service by the signal's default action
// while the dynamic loader still ran, before any code of the service could hold or catch it.
TEST_F(DirectServiceTest, RereadRightAfterTheStartWaitsForTheHandlers) {
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM3")).ok());
    // Counts starts in which the re-read ended the child instead of being handled; twenty tries
    // make the race likely to show.
    int ended_by_the_reread = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ::unlink(events_file().c_str());
        ASSERT_TRUE(m_manager.start("dovrel.COM3").ok());
        ASSERT_TRUE(m_manager.control("dovrel.COM3", kRereadControl).ok());
        ASSERT_TRUE(eventually([&] {
            return events() == "started\nreread\n" || state("dovrel.COM3") == ServiceState::stopped;
        }));
        // A stopped state here means the SIGHUP ended the child before its handler was in place.
        if (state("dovrel.COM3") == ServiceState::stopped) {
            ++ended_by_the_reread;
            continue;
        }
        ASSERT_TRUE(m_manager.stop("dovrel.COM3").ok());
        ASSERT_TRUE(eventually([&] { return state("dovrel.COM3") == ServiceState::stopped; }));
    }
    EXPECT_EQ(ended_by_the_reread, 0) << "of 20 starts";
}

// What the service starts gets SIGTERM and SIGHUP as usual, though the service was started with them
// held: the child's own mask is read from /proc/self/status, for a waited and a detached program.
TEST_F(DirectServiceTest, ProgramsTheServiceStartsHaveNoSignalsHeld) {
    ServiceDefinition definition = child_service("dovrel.COM4");
    // The extra argument is the file into which the child writes the SigBlk line of each program
    // it launches.
    definition.command_line.push_back(m_dir + "/masks");
    ASSERT_TRUE(m_manager.create(definition).ok());
    ASSERT_TRUE(m_manager.start("dovrel.COM4").ok());
    const auto masks = [&] { return read_file_limited(m_dir + "/masks", 65536).value_or(""); };
    ASSERT_TRUE(eventually([&] {
        const std::string text = masks();
        // One line for each way of launching: waited and detached.
        return std::count(text.begin(), text.end(), '\n') == 2;
    })) << masks();
    const std::string text = masks();
    for (const char* way : {"waited", "detached"}) {
        const size_t at = text.find(std::string(way) + " SigBlk:");
        ASSERT_NE(at, std::string::npos) << text;
        // The mask is hexadecimal, and strlen(way) + 8 skips the way's name and " SigBlk:". Signal
        // n is bit n-1, e.g. SIGTERM 15 is bit 14.
        const unsigned long long blocked = std::strtoull(text.c_str() + at + std::strlen(way) + 8, nullptr, 16);
        EXPECT_EQ(blocked & ((1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1))), 0u) << way << ": " << text;
    }
    ASSERT_TRUE(m_manager.stop("dovrel.COM4").ok());
    ASSERT_TRUE(eventually([&] { return state("dovrel.COM4") == ServiceState::stopped; }));
}

TEST_F(DirectServiceTest, ReusedPidOfAnotherProcessIsNotTheService) {
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM2")).ok());
    // A pid file naming a live process (ourselves) with another start time.
    ASSERT_TRUE(make_directories(m_dir + "/run", 0755).ok());
    // The pid file holds a pid and a start time. This live process with start time 1 must be
    // judged not to be the service.
    ASSERT_TRUE(write_file_atomically(m_dir + "/run/dovrel.com2.pid", std::to_string(::getpid()) + " 1\n", 0644).ok());
    EXPECT_EQ(state("dovrel.COM2"), ServiceState::stopped);
    EXPECT_FALSE(m_manager.stop("dovrel.COM2").ok());  // and we are not sent SIGTERM
}

TEST_F(DirectServiceTest, DefinitionsAreCreatedConfiguredEnumeratedAndRemoved) {
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM1")).ok());
    ASSERT_TRUE(m_manager.create(child_service("dovrel.COM12")).ok());
    ASSERT_TRUE(m_manager.create(child_service("other.COM3")).ok());
    // A name differing only in case counts as existing, and the error quotes the name as given.
    EXPECT_EQ(m_manager.create(child_service("Dovrel.com1")).error(), "service \"Dovrel.com1\" already exists");
    // A relative program path and a name that could leave its folder are both refused at creation.
    EXPECT_FALSE(m_manager.create({"dovrel.COM4", "x", {"relative/prog"}, StartType::automatic, ""}).ok());
    EXPECT_FALSE(m_manager.create({"../x", "x", {"/bin/true"}, StartType::automatic, ""}).ok());
    // A program that does not exist is accepted at creation; it fails only at start, with the
    // service left stopped.
    ASSERT_TRUE(m_manager.create({"other.COM5", "x", {m_dir + "/missing-program"}, StartType::automatic, ""}).ok());
    auto started = m_manager.start("other.COM5");
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.error().rfind("cannot start service \"other.COM5\": ", 0), 0u) << started.error();
    EXPECT_EQ(m_manager.query("other.COM5")->state, ServiceState::stopped);

    // The pattern is a glob: dovrel.COM12 matches, while other.COM3 and other.COM5 are left out.
    EXPECT_EQ(m_manager.enumerate("dovrel.COM*").value_or({}), (std::vector<std::string>{"dovrel.COM1", "dovrel.COM12"}));

    ServiceChanges changes;
    changes.start_type = StartType::on_demand;
    changes.command_line = std::vector<std::string>{"/opt/new dir/dovrel", "-MODE=NTSVC", "COM1"};
    // configure takes the name in any case and applies only the fields set in changes.
    ASSERT_TRUE(m_manager.configure("dovrel.com1", changes).ok());
    auto definition = m_manager.definition("dovrel.COM1");
    ASSERT_TRUE(definition.ok());
    EXPECT_EQ(definition->command_line, *changes.command_line);
    EXPECT_EQ(definition->display_name, "Dovrel Reception Service on COM1");  // unchanged
    EXPECT_EQ(m_manager.query("dovrel.COM1")->start_type, StartType::on_demand);

    ASSERT_TRUE(m_manager.remove("dovrel.COM1").ok());
    EXPECT_FALSE(m_manager.query("dovrel.COM1")->exists);
    // Once the service is removed, each further call on its name fails, and the listing drops it.
    EXPECT_FALSE(m_manager.remove("dovrel.COM1").ok());
    EXPECT_FALSE(m_manager.configure("dovrel.COM1", changes).ok());
    EXPECT_FALSE(m_manager.start("dovrel.COM1").ok());
    EXPECT_EQ(m_manager.enumerate("dovrel.COM*").value_or({}), std::vector<std::string>{"dovrel.COM12"});
}

} // namespace direct_service_manager_test
