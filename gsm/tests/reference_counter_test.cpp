/*
 * Tests ReferenceCounter::uidbyte: it seeds once from a tick function, steps by one per call and
 * wraps from 255 to 1, never giving 0.
 */
#include "gsm/pdu/reference_counter.h"

#include <gtest/gtest.h>

using namespace dovrel::gsm::pdu;

namespace {

TEST(ReferenceCounter, WrapsFrom255To1) {
    ReferenceCounter counter([] { return std::uint64_t{253}; });
    EXPECT_EQ(counter.uidbyte(), 254);
    EXPECT_EQ(counter.uidbyte(), 255);
    EXPECT_EQ(counter.uidbyte(), 1);
    EXPECT_EQ(counter.uidbyte(), 2);
}

TEST(ReferenceCounter, SeedsOnceFromTicksModulo254) {
    int seeds = 0;
    ReferenceCounter counter([&] { ++seeds; return std::uint64_t{254 * 1000 + 9}; });
    // 254 * 1000 + 9 modulo 254 is 9, and the first call gives the seed plus one, so 10.
    EXPECT_EQ(counter.uidbyte(), 10);
    EXPECT_EQ(counter.uidbyte(), 11);
    EXPECT_EQ(seeds, 1);
}

TEST(ReferenceCounter, NeverZero) {
    ReferenceCounter counter;
    for (int i = 0; i < 600; ++i) {
        const int reference = counter.uidbyte();
        ASSERT_GE(reference, 1);
        ASSERT_LE(reference, 255);
    }
}

} // namespace
