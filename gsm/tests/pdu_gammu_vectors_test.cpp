// PDUs made by an independent codec (libgammu, through python3-gammu), decoded by ours.
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/tests/gammu_vectors.h"

#include <gtest/gtest.h>

using namespace dovrel::gsm::pdu;

namespace {

using test::GammuMessage;
using test::GammuVector;

// Both tables come from gammu_vectors.h; a vector row carries the PDU hex, the expected fields,
// its own name and the name of the message it belongs to.
const std::vector<GammuVector>& kVectors = test::gammu_vectors();
const std::vector<GammuMessage>& kMessages = test::gammu_messages();

class GammuDeliver : public testing::TestWithParam<GammuVector> {};

// Each row is parsed twice, with isdeliver true and then false, and both passes must give the same
// deliver record with no error.
TEST_P(GammuDeliver, DecodesAsGammuDoes) {
    const GammuVector& row = GetParam();
    for (bool isdeliver : {true, false}) {
        auto record = parse(row.hex, isdeliver);
        ASSERT_TRUE(record.ok()) << record.error();
        EXPECT_EQ(record->text, row.text);
        EXPECT_EQ(record->peer, row.peer);
        EXPECT_EQ(record->smsc, row.smsc);
        EXPECT_EQ(record->timestamp, row.timestamp);
        EXPECT_EQ(record->type, "deliver");
        EXPECT_TRUE(record->error.empty());
        // A row whose concat.total is 0 stands alone, so the record must have no assemble value;
        // otherwise it must equal the row's concatenation.
        const auto expected = row.concat.total > 0 ? std::optional<Concatenation>(row.concat) : std::nullopt;
        EXPECT_EQ(record->assemble, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Gammu, GammuDeliver, testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

class GammuConcatenated : public testing::TestWithParam<GammuMessage> {};

TEST_P(GammuConcatenated, AssemblesInAnyOrder) {
    std::vector<PduRecord> pool;
    // Parts are gathered from the end of the table backwards, so assemble sees them in an order
    // other than the listed one.
    for (auto it = kVectors.rbegin(); it != kVectors.rend(); ++it) {
        if (std::string(it->message) != GetParam().name) continue;
        auto record = parse(it->hex, true);
        ASSERT_TRUE(record.ok());
        // Each part's id is its row name, so the assembled message can list its parts; that list
        // must be as long as the pool.
        record->id = it->name;
        pool.push_back(*record);
    }
    // At least two parts are required, so a one-part message cannot pass without any assembly
    // taking place.
    ASSERT_GE(pool.size(), 2u);
    auto out = assemble(pool);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, GetParam().text);
    EXPECT_EQ(out[0].parts.size(), pool.size());
}

INSTANTIATE_TEST_SUITE_P(Gammu, GammuConcatenated, testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
