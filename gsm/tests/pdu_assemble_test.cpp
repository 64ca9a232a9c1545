/*
 * Checks how assemble turns decoded SMS-DELIVER records into messages. It groups concatenated
 * parts by sender and reference, places each part by its sequence number, and withholds groups
 * that are still incomplete unless a filler string is given. Records are built either by hand with
 * part() or by parse() from PDUs, including PDUs that encode() produced.
 */
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"

#include <gtest/gtest.h>

using namespace dovrel::gsm::pdu;

namespace {

// Builds a deliver record, with a concatenation header only when total or sequence is non-zero, so
// (0, 0, 0) gives a single message.
PduRecord part(std::string id, std::string peer, std::string text, int reference, int total, int sequence,
               std::string timestamp = "2024/01/01 00:00:00") {
    PduRecord record;
    record.id = std::move(id);
    record.peer = std::move(peer);
    record.text = std::move(text);
    record.timestamp = std::move(timestamp);
    record.type = "deliver";
    if (total > 0 || sequence > 0) record.assemble = Concatenation{reference, total, sequence};
    return record;
}

using Ids = std::vector<std::string>;

TEST(Assemble, SecondPartAloneIsWithheld) {
    // A group with one slot of two still empty produces nothing.
    EXPECT_TRUE(assemble({part("1", "+1234567", "world", 42, 2, 2)}).empty());
}

TEST(Assemble, PartsInReverseOrderJoinInSlotOrder) {
    auto out = assemble({part("1", "+1234567", "world", 42, 2, 2, "2024/01/01 00:00:02"),
                         part("2", "+1234567", "Hello ", 42, 2, 1, "2024/01/01 00:00:01")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "Hello world");
    EXPECT_EQ(out[0].parts, (Ids{"1", "2"}));
    // The joined message also takes its id from the part that comes first in the input, not from
    // sequence 1.
    EXPECT_EQ(out[0].timestamp, "2024/01/01 00:00:02"); // the first-seen part's
    EXPECT_EQ(out[0].id, "1");
}

TEST(Assemble, SameReferenceFromTwoSendersFormsTwoGroups) {
    // The part from +222 has the same reference but starts a group of its own, which stays
    // incomplete, so only +111's "a" + "c" comes out.
    auto out = assemble({part("1", "+111", "a", 7, 2, 1), part("2", "+222", "b", 7, 2, 1), part("3", "+111", "c", 7, 2, 2)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].peer, "+111");
    EXPECT_EQ(out[0].text, "ac");
}

TEST(Assemble, SinglesComeFirst) {
    // The single message from +222 is output before the group, even though it comes last in the
    // input.
    auto out = assemble({part("1", "+111", "x", 7, 2, 2), part("2", "+111", "y", 7, 2, 1), part("3", "+222", "single", 0, 0, 0)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "single");
    EXPECT_EQ(out[0].parts, Ids{"3"});
    EXPECT_EQ(out[1].text, "yx");
}

// Guards the fill by sequence number: a repeated part neither completes a group early nor
// replaces the text already there, and is consumed with the message.
TEST(Assemble, DuplicateDoesNotCompleteAGroup) {
    EXPECT_TRUE(assemble({part("1", "+111", "a", 7, 2, 1), part("2", "+111", "a", 7, 2, 1)}).empty());
    // The second sequence-1 part does not overwrite "a", but its id is still listed among the
    // message's parts.
    auto out = assemble({part("1", "+111", "a", 7, 2, 1), part("2", "+111", "A", 7, 2, 1), part("3", "+111", "b", 7, 2, 2)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "ab");
    EXPECT_EQ(out[0].parts, (Ids{"1", "2", "3"}));
}

TEST(Assemble, OutOfRangeSequenceFillsNothing) {
    // A sequence of 0 or one above the total matches no slot, so the group stays incomplete; with
    // 9 the part is ignored and 1 and 2 still complete it.
    EXPECT_TRUE(assemble({part("1", "+111", "a", 7, 2, 1), part("2", "+111", "z", 7, 2, 3)}).empty());
    EXPECT_TRUE(assemble({part("1", "+111", "a", 7, 2, 1), part("2", "+111", "z", 7, 2, 0)}).empty());
    auto out = assemble({part("1", "+111", "a", 7, 2, 1), part("2", "+111", "z", 7, 2, 9), part("3", "+111", "b", 7, 2, 2)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "ab");
}

TEST(Assemble, TotalZeroIsShownOnItsOwn) {
    // A total of 0 gives no slots to fill, so the part is output alone rather than held back.
    auto out = assemble({part("1", "+111", "lost header", 7, 0, 1)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].parts, Ids{"1"});
}

TEST(Assemble, FillerOutputsEveryGroup) {
    // With a filler, slots 1 and 3 of a three-part group are filled with "_" and the incomplete
    // group is output.
    auto out = assemble({part("1", "+111", "b", 7, 3, 2)}, std::string("_"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "_b_");
}

// A character whose surrogate pair another sender split across two parts joins whole.
TEST(Assemble, SurrogatePairSplitAcrossParts) {
    // The expected "A😀B" can only come out if the two parts' text is joined before the split
    // character is read as one.
    auto first = parse("00440791214365F70008213011910455800A0500032A02010041D83D", true);
    auto second = parse("00440791214365F70008213011910455800A0500032A0202DE000042", true);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    first->id = "1";
    second->id = "2";
    auto out = assemble({*first, *second});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "A\U0001F600B");
}

TEST(Assemble, EncodedPartsRoundTrip) {
    std::string text;
    // Umlauts and ß, the euro sign and braces, with braces and the euro taking two septets each,
    // make the text long enough to need more than two parts.
    for (int i = 0; i < 40; ++i) text += "Grüße \u20AC{" + std::to_string(i) + "} ";
    ReferenceCounter counter;
    auto options = EncodeOptions::from_words({});
    auto pdus = encode("+4912345", text, *options, counter);
    ASSERT_TRUE(pdus.ok());
    ASSERT_GT(pdus->size(), 2u);
    std::vector<PduRecord> pool;
    // Parts are added last to first, so the order has to come from their sequence numbers.
    for (std::size_t i = pdus->size(); i-- > 0;) {
        auto record = parse((*pdus)[i]);
        ASSERT_TRUE(record.ok());
        record->id = std::to_string(i);
        pool.push_back(*record);
    }
    auto out = assemble(pool);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, text);
}

TEST(Assemble, LargePoolCompletesEveryGroup) {
    std::vector<PduRecord> pool;
    for (int g = 0; g < 5000; ++g) {
        for (int s = 3; s >= 1; --s)
            pool.push_back(part(std::to_string(pool.size()), "+" + std::to_string(g), std::to_string(s), g % 256, 3, s));
    }
    auto out = assemble(pool);
    ASSERT_EQ(out.size(), 5000u);
    for (const auto& message : out) ASSERT_EQ(message.text, "123");
}

} // namespace
