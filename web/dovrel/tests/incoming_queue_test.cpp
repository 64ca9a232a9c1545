// The incoming queue and its monitors: the shared read positions, trimming, and the bounds.
#include "web/dovrel/incoming_queue.h"

#include <gtest/gtest.h>

namespace dovrel::web::dovrel_soap {
namespace {

// Fixture whose queues read the time from m_now, so a test ages its monitors by adding to m_now
// rather than by waiting.
class IncomingQueueTest : public testing::Test {
protected:
    // Each queue made here has an idle limit of 10 minutes; max_messages defaults to 1000 and is
    // lowered only by the test of the full queue.
    IncomingQueue make(std::size_t max_messages = 1000) {
        IncomingQueueLimits limits;
        limits.max_messages = max_messages;
        limits.idle_limit = std::chrono::minutes(10);
        return IncomingQueue(limits, [this] { return m_now; });
    }
    // Pushes messages whose text runs from "m<from>" to "m<to>", both ends included: push(queue,
    // 1, 2) adds m1 and m2.
    static void push(IncomingQueue& queue, int from, int to) {
        for (int i = from; i <= to; ++i) queue.push({"m" + std::to_string(i), "+49", "", ""});
    }
    // Joins the texts of a monitor's unconfirmed messages with single spaces. On a failed lookup
    // it returns "error: " plus the error, so one string comparison checks both outcomes.
    static std::string texts(IncomingQueue& queue, const std::string& monitor) {
        auto messages = queue.messages(monitor);
        if (!messages) return "error: " + messages.error();
        std::string out;
        for (const auto& m : *messages) out += (out.empty() ? "" : " ") + m.text;
        return out;
    }
    std::chrono::steady_clock::time_point m_now{};
};

TEST_F(IncomingQueueTest, KeepsMessagesOnlyWhileAMonitorExists) {
    auto queue = make();
    // With no monitor, push reports false and nothing is kept for a later monitor.
    EXPECT_FALSE(queue.push({"lost", "", "", ""}));
    auto a = std::to_string(queue.create_monitor());
    EXPECT_EQ(texts(queue, a), "");
    push(queue, 1, 2);
    EXPECT_EQ(texts(queue, a), "m1 m2");
    // Not confirmed: the same again, and newer ones after them.
    push(queue, 3, 3);
    EXPECT_EQ(texts(queue, a), "m1 m2 m3");
    EXPECT_TRUE(queue.delete_monitor(a));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.delete_monitor(a));
}

TEST_F(IncomingQueueTest, TwoMonitorsTrimToTheSlowerOne) {
    auto queue = make();
    auto a = std::to_string(queue.create_monitor());
    auto b = std::to_string(queue.create_monitor());
    push(queue, 1, 5);
    // Confirm counts are relative to each monitor's position. After a confirms 3 and b confirms 1,
    // b still needs m2..m5, so four remain and one is trimmed, which is base_index 1.
    EXPECT_TRUE(*queue.confirm(a, "3"));
    EXPECT_TRUE(*queue.confirm(b, "1"));
    EXPECT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue.base_index(), 1u);
    // b moves from 1 to 5, so a at 3 is now the slower one: only m4 and m5 remain.
    EXPECT_TRUE(*queue.confirm(b, "4"));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(texts(queue, a), "m4 m5");
    EXPECT_EQ(texts(queue, b), "");
    // A new monitor starts at the oldest message still held.
    auto c = std::to_string(queue.create_monitor());
    EXPECT_EQ(texts(queue, c), "m4 m5");
}

TEST_F(IncomingQueueTest, IdsAreLookedUpAsCanonicalText) {
    auto queue = make();
    auto a = queue.create_monitor();
    push(queue, 1, 1);
    EXPECT_EQ(texts(queue, "0" + std::to_string(a)), "error: Unknown message monitor \"01\"");
    // An unknown monitor is not an error for confirm: the result holds false. A malformed count,
    // as tested below, is an error.
    EXPECT_FALSE(*queue.confirm("x", "1"));
    EXPECT_FALSE(queue.delete_monitor(" 1"));
    EXPECT_EQ(texts(queue, "1"), "m1");
}

// Confirming more than is queued once let a monitor skip messages that had not yet arrived.
TEST_F(IncomingQueueTest, OverConfirmingStopsAtTheEndOfTheQueue) {
    auto queue = make();
    auto a = std::to_string(queue.create_monitor());
    auto b = std::to_string(queue.create_monitor());
    push(queue, 1, 5);
    // Only five exist, so a stops after m5 and later messages still reach it; size stays 5 because
    // b has read none.
    EXPECT_TRUE(*queue.confirm(a, "7"));
    EXPECT_EQ(queue.size(), 5u);  // b holds them
    push(queue, 6, 8);
    EXPECT_EQ(texts(queue, a), "m6 m7 m8");
    EXPECT_EQ(texts(queue, b), "m1 m2 m3 m4 m5 m6 m7 m8");
    // The only monitor confirming more than there is empties the queue and misses nothing later.
    EXPECT_TRUE(queue.delete_monitor(b));
    // With b gone, a holds the only position, so confirming past the end trims every message.
    EXPECT_TRUE(*queue.confirm(a, "100"));
    EXPECT_EQ(queue.size(), 0u);
    push(queue, 9, 9);
    EXPECT_EQ(texts(queue, a), "m9");
}

TEST_F(IncomingQueueTest, RefusesACountThatIsNoNonNegativeInteger) {
    auto queue = make();
    auto a = std::to_string(queue.create_monitor());
    push(queue, 1, 3);
    EXPECT_TRUE(*queue.confirm(a, "1"));
    // Each malformed count fails as an error and leaves the position where it was; "0" is accepted
    // and moves nothing.
    for (const char* bad : {"-1", "two", "", "1.5"}) {
        EXPECT_FALSE(queue.confirm(a, bad).ok()) << bad;
    }
    EXPECT_EQ(texts(queue, a), "m2 m3");  // nothing changed
    EXPECT_TRUE(*queue.confirm(a, "0"));
    EXPECT_EQ(texts(queue, a), "m2 m3");
}

TEST_F(IncomingQueueTest, AFullQueueDropsItsOldestMessage) {
    // Trace with a limit of 3: a confirms m1, but b still holds it. Pushing m4 drops m1 and
    // pushing m5 drops m2, so two are dropped and both monitors start at m3.
    auto queue = make(3);
    auto a = std::to_string(queue.create_monitor());
    auto b = std::to_string(queue.create_monitor());
    push(queue, 1, 2);
    EXPECT_TRUE(*queue.confirm(a, "1"));
    push(queue, 3, 5);
    EXPECT_EQ(queue.take_dropped(), 2u);
    EXPECT_EQ(texts(queue, a), "m3 m4 m5");
    EXPECT_EQ(texts(queue, b), "m3 m4 m5");
    // Positions moved up with the drop: confirming the three read empties the queue.
    EXPECT_TRUE(*queue.confirm(a, "3"));
    EXPECT_TRUE(*queue.confirm(b, "3"));
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(IncomingQueueTest, AnAbandonedMonitorExpiresAndReleasesTheQueue) {
    auto queue = make();
    auto idle = std::to_string(queue.create_monitor());
    auto busy = std::to_string(queue.create_monitor());
    push(queue, 1, 3);
    // busy reads at 6 minutes, which counts as activity. At 12 minutes idle has been untouched for
    // longer than the 10-minute limit, and busy for only 6.
    m_now += std::chrono::minutes(6);
    EXPECT_EQ(texts(queue, busy), "m1 m2 m3");
    m_now += std::chrono::minutes(6);
    EXPECT_TRUE(*queue.confirm(busy, "3"));
    EXPECT_EQ(queue.size(), 3u);  // still held by the idle one
    // idle was created first and has id 1. Expiring it releases the three messages it held.
    EXPECT_EQ(queue.expire_idle(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(queue.messages(idle).ok());
    EXPECT_EQ(queue.monitor_count(), 1u);
}

} // namespace
} // namespace dovrel::web::dovrel_soap
