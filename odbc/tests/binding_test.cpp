// The candidate SQL types a parameter is offered as, the bytes it is sent in, and the attribute
// value rules: pure rules, checked without a driver.

#include "odbc/attributes.h"
#include "odbc/param_binding.h"
#include "odbc/sql_types.h"

#include <gtest/gtest.h>

namespace dovrel::odbc {
namespace {

constexpr int WVARCHAR = -9, WLONGVARCHAR = -10, VARCHAR = 12, LONGVARCHAR = -1, WCHAR = -8, INTEGER = 4;

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct CandidateCase {
    const char* name;
    std::string declared;
    DescribedParam described;
    std::string value;
    std::vector<BindCandidate> expected;
};

class Candidates : public testing::TestWithParam<CandidateCase> {};

TEST_P(Candidates, OfferedInOrder) {
    const CandidateCase& c = GetParam();
    auto declared = parse_param_type(c.declared);
    ASSERT_TRUE(declared) << declared.error();
    EXPECT_EQ(bind_candidates(*declared, c.described, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Candidates,
    testing::Values(
        // The SQL action's length rule: 255 characters stay WVARCHAR, 256 become WLONGVARCHAR.
        CandidateCase{"untyped_255", "", {}, std::string(255, 'a'), {{WVARCHAR, 0, 0}, {VARCHAR, 0, 0}}},
        CandidateCase{"untyped_256", "", {}, std::string(256, 'a'), {{WLONGVARCHAR, 0, 0}, {LONGVARCHAR, 0, 0}}},
        // 200 characters taking 300 bytes: wide by characters, narrow by bytes.
        CandidateCase{"untyped_200_chars_300_bytes", "", {}, repeat("\xc3\xa4", 100) + std::string(100, 'a'),
                      {{WVARCHAR, 0, 0}, {LONGVARCHAR, 0, 0}}},
        // 128 emoji are 256 UTF-16 units: long on the wide side too.
        CandidateCase{"untyped_128_emoji", "", {}, repeat("\xf0\x9f\x98\x80", 128),
                      {{WLONGVARCHAR, 0, 0}, {LONGVARCHAR, 0, 0}}},
        CandidateCase{"typed_wvarchar_falls_back", "WVARCHAR", {}, "x", {{WVARCHAR, 0, 0}, {VARCHAR, 0, 0}}},
        CandidateCase{"typed_wlongvarchar_falls_back", "wlongvarchar", {}, "x",
                      {{WLONGVARCHAR, 0, 0}, {LONGVARCHAR, 0, 0}}},
        CandidateCase{"typed_wchar_has_no_twin", "WCHAR", {}, "x", {{WCHAR, 0, 0}}},
        CandidateCase{"typed_with_scale_precision", "input DECIMAL 2 10", {}, "1.5", {{3, 2, 10}}},
        CandidateCase{"typed_by_number", "-9", {}, "x", {{WVARCHAR, 0, 0}, {VARCHAR, 0, 0}}},
        // A prepared statement's marker described as INTEGER (the spool's status update).
        CandidateCase{"described_integer", "", {INTEGER, 10, 0}, "1", {{INTEGER, 0, 10}}},
        CandidateCase{"given_type_beats_described", "VARCHAR", {INTEGER, 10, 0}, "1", {{VARCHAR, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParamType, UnknownNameAndOutputDirectionAreErrors) {
    EXPECT_EQ(parse_param_type("NOSUCHTYPE").error(), "key \"NOSUCHTYPE\" not known in dictionary");
    EXPECT_FALSE(parse_param_type("output VARCHAR"));
    EXPECT_FALSE(parse_param_type("{unbalanced"));
}

TEST(ParamBuffer, WideColumnSizeCountsUtf16Units) {
    // One emoji is two UTF-16 units: a column size of 1 would cut it in half.
    const ParamBuffer buffer = make_param_buffer(CType::wide, std::string("\xf0\x9f\x98\x80"), 0);
    EXPECT_EQ(buffer.column_size, 2u);
    EXPECT_EQ(buffer.indicator, 4);
    EXPECT_EQ(buffer.bytes.size(), 6u);
}

TEST(ParamBuffer, NarrowAndBinarySizesCountBytesAndNullHasNullIndicator) {
    EXPECT_EQ(make_param_buffer(CType::character, std::string("\xc3\xa4"), 0).column_size, 2u);
    EXPECT_EQ(make_param_buffer(CType::binary, std::string("\0\1\2", 3), 0).indicator, 3);
    EXPECT_EQ(make_param_buffer(CType::character, std::string("abc"), 50).column_size, 50u);
    const ParamBuffer null = make_param_buffer(CType::wide, std::nullopt, 0);
    EXPECT_EQ(null.indicator, -1);
    EXPECT_EQ(null.column_size, 1u);
}

TEST(Attributes, ValueWordsAndNames) {
    auto autocommit = find_attribute("autocommit");
    ASSERT_TRUE(autocommit);
    EXPECT_EQ(attribute_value(**autocommit, "off").value(), 0);
    EXPECT_EQ(attribute_value(**autocommit, "Yes").value(), 1);
    auto timeout = find_attribute("logintimeout");
    EXPECT_EQ(attribute_value(**timeout, "30").value(), 30);
    auto cursor = find_attribute("cursortype");
    EXPECT_EQ(attribute_value(**cursor, "keyset").value(), 1);
    // Attributes with value names take only their names, never numbers.
    EXPECT_FALSE(attribute_value(**cursor, "1"));
    auto isolation = find_attribute("transactionisolationlevel");
    EXPECT_EQ(attribute_text(**isolation, 2), "readcommitted");
    EXPECT_EQ(attribute_text(**isolation, 16), "16");
    EXPECT_EQ(find_attribute("nosuch").error(), "key \"nosuch\" not known in dictionary");
}

} // namespace
} // namespace dovrel::odbc
