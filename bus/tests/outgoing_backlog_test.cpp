#include "bus/service_bus.h"
#include "testsupport/service_doubles.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <memory>

namespace outgoing_backlog_test {

using namespace dovrel;
using namespace dovrel::service;

namespace {

// A COMM worker whose queue only grows, reporting its length as the real one does.
class QueueingComm : public CommWorker {
public:
    explicit QueueingComm(std::shared_ptr<OutgoingBacklog> backlog) : m_backlog(std::move(backlog)) {}
    void setioport(const PortConfiguration&) override {}
    void push_sms(const OutgoingRequest&) override { m_backlog->set_queued(++m_queued); }
    void cancel_by_key(const std::string&, const std::string&) override {}
    std::size_t queued() const { return m_queued; }

private:
    std::shared_ptr<OutgoingBacklog> m_backlog;
    std::size_t m_queued = 0;
};


OutgoingRequest request_to(const std::string& recipient) {
    OutgoingRequest request;
    request.recipient = recipient;
    request.text = "t";
    return request;
}

} // namespace

// A message counts from the push until it leaves the COMM thread's queue, without a gap or a double
// count in between, and a push whose worker is gone before it ran stops counting.
TEST(OutgoingBacklog, CountsPushedMessagesOnTheWayAndInTheQueue) {
    QObject main_object;
    test::RecordingMain main;
    ServiceBus bus(&main_object, &main);
    const auto backlog = bus.outgoing_backlog();

    auto comm = std::make_unique<QueueingComm>(backlog);
    bus.attach_comm(comm.get());
    for (int i = 0; i < 3; ++i) bus.push_sms(request_to("+47" + std::to_string(i)));
    EXPECT_EQ(backlog->size(), 3u) << "on the way";
    ASSERT_TRUE(test::wait_until([&] { return comm->queued() == 3; }, 5000));
    EXPECT_EQ(backlog->size(), 3u) << "in the queue";

    bus.push_sms(request_to("+4799"));
    EXPECT_EQ(backlog->size(), 4u);
    comm.reset();  // the posted delivery is dropped with its target
    bus.detach_comm();
    EXPECT_EQ(backlog->size(), 3u);
    bus.push_sms(request_to("+4798"));  // no worker: nothing queued, nothing counted
    EXPECT_EQ(backlog->size(), 3u);
}

// Guards the mail server's waiting limit against long messages of other doors (SOAP, spools, rules)
// weighing one each: a request on its way counts every SMS part it will take.
TEST(OutgoingBacklog, ALongMessageOnTheWayCountsItsParts) {
    QObject main_object;
    test::RecordingMain main;
    ServiceBus bus(&main_object, &main);
    const auto backlog = bus.outgoing_backlog();
    test::RecordingComm comm;  // lives in this thread: nothing is taken before the events are served
    bus.attach_comm(&comm);

    OutgoingRequest long_message = request_to("+4711");
    long_message.text = std::string(400, 'x');  // four parts
    bus.push_sms(long_message);
    bus.push_sms(request_to("+4712"));
    EXPECT_EQ(backlog->size(), 5u);
    ASSERT_TRUE(test::wait_until([&] { return comm.requests().size() == 2; }));
    EXPECT_EQ(backlog->size(), 0u) << "taken by the worker, which reports its own queue";
}

} // namespace outgoing_backlog_test
