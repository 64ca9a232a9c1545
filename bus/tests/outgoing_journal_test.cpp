// The outgoing journal as the threads use it through the bus: what a record keeps of a request, and
// what the log says when no record can be written.

#include "bus/outgoing_journal.h"
#include "bus/service_bus.h"
#include "testsupport/scratch_env.h"
#include "testsupport/service_doubles.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace outgoing_journal_test {

using namespace dovrel;
using namespace dovrel::service;

namespace {

constexpr const char* kNotWritten = "Outgoing journal not written";

// A journal folder that cannot be made: its parent is a plain file (root may write anywhere else).
std::string unwritable_journal_dir() {
    const std::string blocker = test::make_scratch_subdir("outgoing-journal-blocked") + "/plain-file";
    std::ofstream(blocker) << "not a folder";
    return blocker + "/outgoing";
}

int not_written_lines(const test::RecordingMain& main) {
    int n = 0;
    for (const auto& line : main.lines) n += line.text.rfind(kNotWritten, 0) == 0 ? 1 : 0;
    return n;
}

} // namespace

// Guards against the journal failure being logged twice for one message: a request from the web
// thread is kept by pass_outgoing and again by push_sms when the main thread hands it on, and the
// DB thread keeps before it pushes.
TEST(OutgoingJournalThroughTheBus, AFailedWriteIsLoggedOncePerMessage) {
    QObject main_object;
    test::RecordingMain main;
    ServiceBus bus(&main_object, &main);
    bus.set_outgoing_journal(std::make_shared<OutgoingJournal>(unwritable_journal_dir(), bus.log_fn()));
    test::RecordingComm comm;
    bus.attach_comm(&comm);

    // The web thread's way: pass_outgoing, then the main thread's relay to push_sms.
    bus.pass_outgoing(make_request("+4711111111", "from a web client"));
    ASSERT_TRUE(test::wait_until([&] { return main.outgoing.size() == 1; }));
    bus.push_sms(main.outgoing[0]);
    // The DB thread's way: kept before it is acknowledged, then pushed.
    bus.push_sms(bus.keep_outgoing(make_request("+4722222222", "from a rule")));

    ASSERT_TRUE(test::wait_until([&] { return comm.requests().size() == 2 && not_written_lines(main) >= 2; }));
    ASSERT_TRUE(test::posted_events_served());
    EXPECT_EQ(not_written_lines(main), 2);
    for (const auto& request : comm.requests()) EXPECT_TRUE(request.journal_entry.empty()) << request.recipient;
}

} // namespace outgoing_journal_test
