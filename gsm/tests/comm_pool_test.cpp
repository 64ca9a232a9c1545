// The pool of received records: complete messages leave, parts wait, and the bounds let nothing
// stay for ever nor go silently.

#include "gsm/comm/incoming_pool.h"

#include <gtest/gtest.h>

namespace dovrel::gsm::comm {
namespace {

using namespace std::chrono_literals;

pdu::PduRecord part(const std::string& peer, int reference, int total, int sequence, const std::string& text) {
    pdu::PduRecord r;
    r.peer = peer;
    r.text = text;
    r.text_units = std::u16string(text.begin(), text.end());
    r.type = "deliver";
    r.assemble = pdu::Concatenation{reference, total, sequence};
    return r;
}

class PoolTest : public testing::Test {
protected:
    std::chrono::steady_clock::time_point now{};
    IncomingPool::Clock clock() {
        return [this] { return now; };
    }
};

TEST_F(PoolTest, NumbersRecordsAndKeepsPartsUntilTheGroupIsComplete) {
    IncomingPool pool({}, clock());
    pool.add(part("+1", 7, 2, 2, "world"));
    EXPECT_TRUE(pool.take_complete().empty());
    pdu::PduRecord single;
    single.text = "alone";
    pool.add(single);
    pool.add(part("+1", 7, 2, 1, "Hello "));
    auto out = pool.take_complete();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "alone");
    EXPECT_EQ(out[0].id, "2");
    EXPECT_EQ(out[1].text, "Hello world");
    EXPECT_EQ(out[1].id, "1");
    EXPECT_EQ(out[1].parts, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(pool.size(), 0u);
}

TEST_F(PoolTest, ExpiredGroupLeavesWithItsGapMarkedAndReported) {
    IncomingPool pool(PoolLimits{100, 60s}, clock());
    pool.add(part("+1", 9, 3, 1, "a"));
    pool.add(part("+1", 9, 3, 3, "c"));
    now += 30s;
    pool.add(part("+2", 4, 2, 1, "young"));
    EXPECT_TRUE(pool.take_complete().empty());
    now += 31s;
    std::vector<std::string> reported;
    auto out = pool.take_complete([&](const pdu::PduRecord& r) { reported.push_back(r.text); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, std::string("a") + kMissingPartMark + "c");
    EXPECT_EQ(reported, (std::vector<std::string>{out[0].text}));
    EXPECT_EQ(pool.size(), 1u) << "the younger group waits on";
}

TEST_F(PoolTest, TooManyPartsPushOutTheOldestGroup) {
    IncomingPool pool(PoolLimits{2, 1000s}, clock());
    pool.add(part("+1", 1, 2, 1, "old"));
    pool.add(part("+2", 2, 2, 1, "mid"));
    pool.add(part("+3", 3, 2, 1, "new"));
    auto out = pool.take_complete();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].peer, "+1");
    EXPECT_EQ(pool.size(), 2u);
}

// The bound is on waiting parts, not on groups: one long message whose parts alone pass it leaves too.
TEST_F(PoolTest, TheBoundCountsPartsNotGroups) {
    IncomingPool pool(PoolLimits{2, 1000s}, clock());
    pool.add(part("+1", 5, 4, 1, "a"));
    pool.add(part("+1", 5, 4, 2, "b"));
    EXPECT_TRUE(pool.take_complete().empty());
    pool.add(part("+1", 5, 4, 3, "c"));
    auto out = pool.take_complete();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, std::string("abc") + kMissingPartMark);
    EXPECT_EQ(pool.size(), 0u);
}

} // namespace
} // namespace dovrel::gsm::comm
