// The pool of received records: complete messages leave, parts wait, and the bounds let nothing
// stay for ever nor go silently.

#include "gsm/comm/incoming_pool.h"

#include <gtest/gtest.h>

namespace dovrel::gsm::comm {
namespace {

namespace comm_pool_test {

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
    Clock clock() {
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

// Parts of one sender with one reference (total 3), in arrival order, taken after each part.
struct ReusedReferenceRow {
    const char* name;
    std::vector<std::pair<int, std::string>> parts;  // sequence, text
    std::vector<std::string> delivered;              // texts, in delivery order
    int reported_with_gaps;
    std::size_t left_waiting;
};

void PrintTo(const ReusedReferenceRow& row, std::ostream* os) { *os << row.name; }

class PoolReusedReference : public PoolTest, public testing::WithParamInterface<ReusedReferenceRow> {};

// Guards against joining parts of two messages that share a sender's reference ("OLD part1 OLD part2
// NEW part3"): a part whose slot is taken by another text starts a new message, and the old one
// leaves as an expired one would; the same part received twice is still dropped.
TEST_P(PoolReusedReference, DeliversEachMessageWithItsOwnParts) {
    IncomingPool pool({}, clock());
    std::vector<std::string> delivered;
    int reported = 0;
    for (const auto& [sequence, text] : GetParam().parts) {
        pool.add(part("+47", 42, 3, sequence, text));
        for (const auto& message : pool.take_complete([&](const pdu::PduRecord&) { ++reported; })) {
            delivered.push_back(message.text);
        }
    }
    EXPECT_EQ(delivered, GetParam().delivered);
    EXPECT_EQ(reported, GetParam().reported_with_gaps);
    EXPECT_EQ(pool.size(), GetParam().left_waiting);
}

const std::string gap = kMissingPartMark;

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolReusedReference,
    testing::Values(
        ReusedReferenceRow{"StaleGroupThenNewMessage",
                           {{1, "OLD1 "}, {2, "OLD2 "}, {1, "NEW1 "}, {2, "NEW2 "}, {3, "NEW3"}},
                           {"OLD1 OLD2 " + gap, "NEW1 NEW2 NEW3"}, 1, 0},
        ReusedReferenceRow{"TrueDuplicateIsDropped", {{1, "a"}, {1, "a"}, {2, "b"}, {3, "c"}}, {"abc"}, 0, 0},
        ReusedReferenceRow{"DuplicateOfAnotherSlotIsDropped", {{2, "b"}, {1, "a"}, {2, "b"}, {3, "c"}}, {"abc"}, 0, 0},
        ReusedReferenceRow{"NewMessageWaitsForItsOwnParts", {{1, "x"}, {3, "z"}, {3, "Z"}}, {"x" + gap + "z"}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Parts listed together (one poll) and a closed group that had all its parts: it leaves whole, not as
// an expired one.
TEST_F(PoolTest, GroupClosedWithAllItsPartsLeavesWhole) {
    IncomingPool pool({}, clock());
    pool.add(part("+47", 5, 2, 1, "one "));
    pool.add(part("+47", 5, 2, 2, "two"));
    pool.add(part("+47", 5, 2, 1, "next "));
    int reported = 0;
    auto out = pool.take_complete([&](const pdu::PduRecord&) { ++reported; });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "one two");
    EXPECT_EQ(out[0].parts, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(pool.size(), 1u);
}

} // namespace
} // namespace dovrel::gsm::comm

} // namespace comm_pool_test
