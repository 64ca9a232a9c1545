// Outgoing identifiers: what isQueuedMessageSent and cancelQueuedMessage see of each.
#include "web/dovrel/outgoing_tracker.h"

#include <gtest/gtest.h>

namespace dovrel::web::dovrel_soap {
namespace {

TEST(OutgoingTracker, OnlyAConfirmedSendIsSent) {
    OutgoingTracker tracker(7, 100);
    auto sent = tracker.issue();
    auto failed = tracker.issue();
    auto cancelled = tracker.issue();
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(tracker.confirm_key(sent), "7:1");
    EXPECT_TRUE(tracker.confirm("7:1", SendStatus::Sent));
    EXPECT_TRUE(tracker.confirm("7:2", SendStatus::Failed));
    EXPECT_TRUE(tracker.cancel("3").has_value());
    EXPECT_TRUE(tracker.is_sent("1"));
    EXPECT_FALSE(tracker.is_sent("2"));
    EXPECT_FALSE(tracker.is_sent(std::to_string(cancelled)));
    EXPECT_FALSE(tracker.is_sent("4"));   // never issued
    EXPECT_FALSE(tracker.is_sent("01"));  // not the text it was issued as
    // A failed one can still be withdrawn; a cancelled or sent one not.
    EXPECT_EQ(tracker.cancel(std::to_string(failed)), std::optional<std::uint64_t>(2));
    EXPECT_FALSE(tracker.cancel("3").has_value());
    EXPECT_FALSE(tracker.cancel("1").has_value());
    // The modem thread had already taken the cancelled one: its confirmation still counts.
    EXPECT_TRUE(tracker.confirm("7:3", SendStatus::Sent));
    EXPECT_TRUE(tracker.is_sent("3"));
}

// A confirmation of the previous web thread's message 1 must not mark this thread's message 1.
TEST(OutgoingTracker, IgnoresConfirmationsOfAnotherEpoch) {
    OutgoingTracker tracker(2, 100);
    tracker.issue();
    EXPECT_FALSE(tracker.confirm("1:1", SendStatus::Sent));
    EXPECT_FALSE(tracker.confirm("1", SendStatus::Sent));
    EXPECT_FALSE(tracker.confirm("2:9", SendStatus::Sent));
    EXPECT_FALSE(tracker.confirm("", SendStatus::Sent));
    EXPECT_FALSE(tracker.is_sent("1"));
    EXPECT_TRUE(tracker.confirm("2:1", SendStatus::Sent));
    EXPECT_TRUE(tracker.is_sent("1"));
}

TEST(OutgoingTracker, RemembersOnlyTheNewestIdentifiers) {
    OutgoingTracker tracker(1, 3);
    for (int i = 0; i < 5; ++i) tracker.issue();
    EXPECT_EQ(tracker.tracked(), 3u);
    EXPECT_EQ(tracker.last_id(), 5u);
    EXPECT_FALSE(tracker.confirm("1:2", SendStatus::Sent));  // forgotten
    EXPECT_FALSE(tracker.cancel("2").has_value());
    EXPECT_TRUE(tracker.confirm("1:3", SendStatus::Sent));
    EXPECT_TRUE(tracker.is_sent("3"));
}

// Guards the identifiers of messages recovered after a restart: the earlier instance (epoch 1,
// identifiers from 1) queued 2 and 3; this one numbers from 1001 and answers for them with their own
// keys, so a client's cancel and status query still reach its own message.
TEST(OutgoingTracker, AdoptedMessagesOfAnEarlierInstanceAnswerWithTheirOwnKeys) {
    OutgoingTracker tracker(1001, 100, 1001);
    EXPECT_TRUE(tracker.adopt("1:2"));
    EXPECT_TRUE(tracker.adopt("1:3"));
    EXPECT_FALSE(tracker.adopt("1001:5"));  // this instance's own epoch
    EXPECT_FALSE(tracker.adopt("1:1001"));  // inside this instance's numbering
    EXPECT_FALSE(tracker.adopt("garbage"));
    EXPECT_EQ(tracker.issue(), 1001u);

    EXPECT_FALSE(tracker.is_sent("2"));
    EXPECT_EQ(tracker.cancel("2"), std::optional<std::uint64_t>(2));
    EXPECT_EQ(tracker.confirm_key(2), "1:2");  // the key the queued request carries
    EXPECT_FALSE(tracker.cancel("2").has_value());

    EXPECT_FALSE(tracker.confirm("1001:3", SendStatus::Sent)) << "another epoch's message 3";
    EXPECT_FALSE(tracker.is_sent("3"));
    EXPECT_TRUE(tracker.confirm("1:3", SendStatus::Sent));
    EXPECT_TRUE(tracker.is_sent("3"));
    EXPECT_FALSE(tracker.confirm("1:1001", SendStatus::Sent)) << "the new message 1001 is not the old epoch's";
    EXPECT_FALSE(tracker.is_sent("1001"));
    EXPECT_FALSE(tracker.is_sent("4"));  // never recovered
}

TEST(OutgoingTracker, ParsesOnlyCanonicalIdentifiers) {
    EXPECT_EQ(parse_identifier("12"), std::optional<std::uint64_t>(12));
    for (const char* bad : {"", "0", "05", "-1", "+1", " 1", "1 ", "1x", "99999999999999999999999"}) {
        EXPECT_FALSE(parse_identifier(bad).has_value()) << bad;
    }
}

} // namespace
} // namespace dovrel::web::dovrel_soap
