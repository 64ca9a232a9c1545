// The unsolicited-line handler: which lines it takes, what wakes the loop, and caller identification.

#include "gsm/comm/unsolicited_lines.h"
#include "gsm/tests/comm_pdus.h"

#include <gtest/gtest.h>

namespace dovrel::gsm::comm {
namespace {

namespace comm_unsolicited_test {

using namespace std::chrono_literals;

class UnsolicitedTest : public testing::Test {
protected:
    UnsolicitedLines make() {
        return UnsolicitedLines(UnsolicitedHooks{
            [this] { ++wakes; },
            [this] { ++hangups; },
            [this](pdu::PduRecord r) { records.push_back(std::move(r)); },
            [this](const std::string& topic, const std::string& text) { log.push_back(topic + ": " + text); },
            [this] { return hangup; },
            [this] { return now; }});
    }
    int wakes = 0;
    int hangups = 0;
    bool hangup = true;
    std::chrono::steady_clock::time_point now{};
    std::vector<pdu::PduRecord> records;
    std::vector<std::string> log;
};

TEST_F(UnsolicitedTest, IndicationsWakeTheLoopAndOtherLinesPass) {
    auto lines = make();
    EXPECT_TRUE(lines.handle("+CMTI: \"SM\",3"));
    EXPECT_TRUE(lines.handle("+CMT: \"ME\",2"));
    EXPECT_FALSE(lines.handle("+CREG: 1"));
    EXPECT_FALSE(lines.handle("RING"));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"IO-SENSE: Received Notification: +CMTI: \"SM\",3",
                                             "IO-SENSE: Received Message Notification: +CMT: \"ME\",2"}));
}

TEST_F(UnsolicitedTest, PduHeaderTakesTheNextLineWhateverItHolds) {
    auto lines = make();
    EXPECT_TRUE(lines.handle("+CMT: ,24"));
    EXPECT_TRUE(lines.handle("OK"));  // taken as the PDU: it does not decode and is logged
    EXPECT_TRUE(records.empty());
    EXPECT_NE(log.back().find("(OK)"), std::string::npos);
    EXPECT_FALSE(lines.handle("OK"));
}

// Guards a +CMT whose PDU line arrived cut short: it decoded into a message with empty text and no
// time stamp and was run as such. It is set aside as undecodable, its hex in the log; a whole one
// that the header announces goes on.
TEST_F(UnsolicitedTest, PduShorterThanItsHeaderSaysIsUndecodable) {
    const std::string pdu = test::deliver_pdu("4711122233", "whole message", false);
    const std::string length = std::to_string(test::tpdu_length(pdu));
    auto lines = make();
    const std::string cut = pdu.substr(0, 24);
    EXPECT_TRUE(lines.handle("+CMT: ," + length));
    EXPECT_TRUE(lines.handle(cut));
    EXPECT_TRUE(records.empty());
    EXPECT_NE(log.back().find("Undecodable PDU received directly: "), std::string::npos) << log.back();
    EXPECT_NE(log.back().find(cut), std::string::npos);
    EXPECT_TRUE(lines.handle("+CMT: ," + length));
    EXPECT_TRUE(lines.handle(pdu));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "whole message");
}

// Rows from the caller identification rules: same number within 10 s is one call.
struct RingRow {
    const char* name;
    std::vector<std::pair<int, const char*>> rings;  // seconds since start, number
    std::size_t messages;
};

class RingTest : public UnsolicitedTest, public testing::WithParamInterface<RingRow> {};

TEST_P(RingTest, PseudoMessages) {
    auto lines = make();
    const auto start = now;
    for (const auto& [at, number] : GetParam().rings) {
        now = start + std::chrono::seconds(at);
        EXPECT_TRUE(lines.handle(std::string("+CLIP: \"") + number + "\",145"));
    }
    EXPECT_EQ(records.size(), GetParam().messages);
    EXPECT_EQ(hangups, int(GetParam().rings.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RingTest,
    testing::Values(RingRow{"SameNumberFourSecondsApart", {{0, "+1"}, {4, "+1"}}, 1},
                    RingRow{"ThirdTwelveSecondsAfterSecond", {{0, "+1"}, {4, "+1"}, {16, "+1"}}, 2},
                    RingRow{"KeepsRingingRestartsTheWindow", {{0, "+1"}, {8, "+1"}, {16, "+1"}}, 1},
                    RingRow{"OtherNumberInBetween", {{0, "+1"}, {2, "+2"}, {4, "+1"}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnsolicitedTest, ClipWithoutNumberOrWithHangupOffStillBehaves) {
    hangup = false;
    auto lines = make();
    EXPECT_TRUE(lines.handle("+CLIP: \"\",128"));
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(lines.handle("+CLIP: \"+4712\",145"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(hangups, 0);
    EXPECT_EQ(records[0].text, "RING");
    EXPECT_EQ(records[0].raw, "UNAVAILABLE");
    EXPECT_EQ(wakes, 2);
}

} // namespace
} // namespace dovrel::gsm::comm

} // namespace comm_unsolicited_test
