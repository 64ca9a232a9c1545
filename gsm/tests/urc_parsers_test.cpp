// Unsolicited lines as modems send them.

#include "gsm/at/urc_parsers.h"

#include <gtest/gtest.h>

namespace dovrel::gsm {
namespace {

TEST(ClassifyUnsolicitedTest, TellsIndicationsApart) {
    EXPECT_EQ(classify_unsolicited("+CMTI: \"SM\",3"), UnsolicitedKind::CmtiNotice);
    // +CNMI=2,2 style: the PDU follows on the next line.
    EXPECT_EQ(classify_unsolicited("+CMT: ,24"), UnsolicitedKind::CmtPduHeader);
    // Some phones name the storage instead of delivering the PDU.
    EXPECT_EQ(classify_unsolicited("+CMT: \"ME\",5"), UnsolicitedKind::CmtNotice);
    EXPECT_EQ(classify_unsolicited("+CLIP: \"+4712345678\",145,,,,0"), UnsolicitedKind::Clip);
    EXPECT_EQ(classify_unsolicited("RING"), UnsolicitedKind::None);
    EXPECT_EQ(classify_unsolicited("+CREG: 1"), UnsolicitedKind::None);
    EXPECT_EQ(classify_unsolicited(""), UnsolicitedKind::None);
}

struct ClipCase {
    const char* name;
    const char* line;
    bool has_number;
    const char* number;
    int type;
};

class ParseClipTest : public testing::TestWithParam<ClipCase> {};

TEST_P(ParseClipTest, ReadsNumberAndType) {
    auto id = parse_clip(GetParam().line);
    ASSERT_EQ(id.has_value(), GetParam().has_number);
    if (id) {
        EXPECT_EQ(id->number, GetParam().number);
        EXPECT_EQ(id->type, GetParam().type);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseClipTest,
    testing::Values(
        // 27.007 with the optional fields a Siemens module adds.
        ClipCase{"international", "+CLIP: \"+4712345678\",145,,,,0", true, "+4712345678", 145},
        ClipCase{"national_no_blank", "+CLIP:\"012345\",129", true, "012345", 129},
        // Withheld number: no pseudo message.
        ClipCase{"withheld", "+CLIP: \"\",128", false, "", 0},
        ClipCase{"no_type", "+CLIP: \"012345\"", false, "", 0},
        ClipCase{"truncated", "+CLIP: \"0123", false, "", 0},
        ClipCase{"garbage", "+CLIP: \x01\x02", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::gsm
