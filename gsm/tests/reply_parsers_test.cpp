// Parsers of modem answers, line parameters and the choice of send strategy.

#include "gsm/modem/line_params.h"
#include "gsm/modem/reply_parsers.h"
#include "gsm/modem/send_strategy.h"

#include <gtest/gtest.h>

namespace dovrel::gsm {
namespace {

using Names = std::vector<std::string>;

// readable_only selects which of the answer's lists are read; expected holds the storage names in
// the order the parser returns them.
struct CpmsCase {
    const char* name;
    const char* line;
    bool readable_only;
    Names expected;
};

class ParseCpmsTest : public testing::TestWithParam<CpmsCase> {};

// The cases show the rules: names come out sorted and without duplicates; with readable_only only
// the first parenthesised list counts; names in lower case and a name cut off by truncation are
// dropped; when no name is left, ME and SM are returned.
TEST_P(ParseCpmsTest, FindsStorageNames) {
    EXPECT_EQ(parse_cpms_test(GetParam().line, GetParam().readable_only), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ParseCpmsTest,
    testing::Values(
        // 27.005 form with quotes, as most modems answer.
        CpmsCase{"quoted_readable", "+CPMS: (\"ME\",\"SM\",\"SR\"),(\"ME\",\"SM\"),(\"ME\",\"SM\")", true, {"ME", "SM", "SR"}},
        CpmsCase{"quoted_all", "+CPMS: (\"SM\",\"BM\"),(\"SM\",\"ME\"),(\"SM\")", false, {"BM", "ME", "SM"}},
        // Older phones leave the quotes out.
        CpmsCase{"unquoted", "+CPMS: (ME,SM),(ME,SM),(ME,SM)", true, {"ME", "SM"}},
        CpmsCase{"blank_after_comma", "+CPMS: (\"SM\"), (\"ME\",\"MT\")", true, {"SM"}},
        CpmsCase{"single_list", "+CPMS: (\"SM\",\"ME\")", true, {"ME", "SM"}},
        CpmsCase{"no_names", "+CPMS: ", true, {"ME", "SM"}},
        CpmsCase{"lower_case_ignored", "+CPMS: (\"me\",\"SM\")", true, {"SM"}},
        CpmsCase{"truncated", "+CPMS: (\"ME\",\"S", true, {"ME"}},
        CpmsCase{"garbage", "\x7f\x01((\"", true, {"ME", "SM"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The two PDUs differ only in their last character, so every listed entry can be checked to carry
// one of them.
constexpr const char* pdu_a = "0791947106004034040C9194710600403400009920211131350005C8329BFD06";
constexpr const char* pdu_b = "0791947106004034040C9194710600403400009920211131350005C8329BFD07";

// indexes are the expected entry indexes in listing order; skipped is how many lines the parser
// set aside unpaired.
struct CmglCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> indexes;
    std::size_t skipped;
};

class ParseCmglListTest : public testing::TestWithParam<CmglCase> {};

// A header pairs only with the next PDU line; a header without an index, with no PDU after it, or
// with a stray line such as RING before its PDU, is counted as skipped.
TEST_P(ParseCmglListTest, PairsHeadersWithTheirPdus) {
    auto list = parse_cmgl_list(GetParam().lines);
    std::vector<int> indexes;
    for (const auto& e : list.entries) {
        indexes.push_back(e.index);
        EXPECT_TRUE(e.pdu == pdu_a || e.pdu == pdu_b) << e.pdu;
    }
    EXPECT_EQ(indexes, GetParam().indexes);
    EXPECT_EQ(list.skipped.size(), GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, ParseCmglListTest,
    testing::Values(
        CmglCase{"two_pairs", {"+CMGL: 1,0,,24", pdu_a, "+CMGL:  7,0,,24", pdu_b}, {1, 7}, 0},
        // Regression: a header without index used to take the previous pair's index, deleting the wrong slot.
        CmglCase{"header_without_index", {"+CMGL: 1,0,,24", pdu_a, "+CMGL: ,0,,24", pdu_b, "+CMGL: 3,0,,24", pdu_b}, {1, 3}, 1},
        CmglCase{"first_header_without_index", {"+CMGL: ,0,,24", pdu_a, "+CMGL: 2,0,,24", pdu_b}, {2}, 1},
        // An indication nobody consumed, between a header and its PDU.
        CmglCase{"stray_line_inside_pair", {"+CMGL: 4,0,,24", "RING", pdu_a}, {4}, 1},
        CmglCase{"header_without_pdu", {"+CMGL: 1,0,,24", "+CMGL: 2,0,,24", pdu_a}, {2}, 1},
        // A listing cut short by a time-out.
        CmglCase{"truncated", {"+CMGL: 1,0,,24", pdu_a, "+CMGL: 2,0,,24"}, {1}, 1},
        CmglCase{"pdu_without_header", {pdu_a, "+CMGL: 5,0,,24", pdu_b}, {5}, 1},
        CmglCase{"empty", {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// pdu_without_sca drops the SMSC field, whose first octet gives its length: "00" removes one
// octet. The TPDU length counts only what follows: 34 hex digits less 2 is 32, which is 16 octets.
TEST(PduSmscFieldTest, StripsTheSmscField) {
    // From the GC83 send example: an empty SMSC field "00".
    EXPECT_EQ(pdu_without_sca("0001000791942143F5000005C8329BFD06").value(), "01000791942143F5000005C8329BFD06");
    EXPECT_EQ(pdu_tpdu_length("0001000791942143F5000005C8329BFD06").value(), 16);
    // pdu_a has SMSC length 07, so 8 octets (16 digits) go; 64 less 16 is 48 digits, 24 octets,
    // and the rest starts "040C".
    EXPECT_EQ(pdu_tpdu_length(pdu_a).value(), 24);
    EXPECT_EQ(pdu_without_sca(pdu_a).value().substr(0, 4), "040C");
    // Refused: empty, an odd digit count, non-hex, an SMSC length of 5 with only 2 octets after
    // it, and an SMSC field with no TPDU after it.
    for (const char* bad : {"", "0", "ZZ", "05AABB", "00"}) {
        EXPECT_FALSE(pdu_tpdu_length(bad).ok()) << bad;
        EXPECT_FALSE(pdu_without_sca(bad).ok()) << bad;
    }
}

// The echoed command line is passed over, trailing blanks are trimmed, and without a +CPIN line
// the result is nullopt.
TEST(ParseCpinReadTest, ReadsTheSimState) {
    EXPECT_EQ(parse_cpin_read({"AT+CPIN?", "+CPIN: SIM PIN"}), "SIM PIN");
    EXPECT_EQ(parse_cpin_read({"+CPIN: READY "}), "READY");
    EXPECT_EQ(parse_cpin_read({"garbage"}), std::nullopt);
}

// The form is baud,parity,data bits,stop bits with an optional flow field of hw, sw or none; no
// flow field means no flow control.
TEST(LineParamsTest, ReadsModeAndFlowControl) {
    auto plain = parse_line_params("19200,n,8,1");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->baud, 19200);
    EXPECT_EQ(plain->flow, QSerialPort::NoFlowControl);
    auto hw = parse_line_params("9600,e,7,2,hw");
    ASSERT_TRUE(hw.ok());
    EXPECT_EQ(hw->parity, QSerialPort::EvenParity);
    EXPECT_EQ(hw->data_bits, QSerialPort::Data7);
    EXPECT_EQ(hw->stop_bits, QSerialPort::TwoStop);
    EXPECT_EQ(hw->flow, QSerialPort::HardwareControl);
    EXPECT_EQ(parse_line_params("9600,n,8,1,sw")->flow, QSerialPort::SoftwareControl);
    EXPECT_EQ(parse_line_params("9600,n,8,1,none")->flow, QSerialPort::NoFlowControl);
    // Refused: fewer than four fields, a non-numeric baud, an unknown parity letter, 9 data bits,
    // and a list with 3 stop bits and a sixth field.
    for (const char* bad : {"", "9600", "9600,n,8", "fast,n,8,1", "9600,x,8,1", "9600,n,9,1", "9600,n,8,3,hw,1"}) {
        EXPECT_FALSE(parse_line_params(bad).ok()) << bad;
    }
}

// The model text may still carry quotes and a MODEL= prefix; a lower-case name or an empty one
// gets FullFirst.
TEST(SendStrategyTest, PicksTheStrategyFromTheModel) {
    EXPECT_EQ(send_strategy_for("Falcom A2D-1"), SendStrategy::AtOnce);
    EXPECT_EQ(send_strategy_for("\"MODEL=V300\""), SendStrategy::AtOnce);
    EXPECT_EQ(send_strategy_for("GC83"), SendStrategy::WithoutScaFirst);
    EXPECT_EQ(send_strategy_for("falcom"), SendStrategy::FullFirst);  // case-sensitive
    EXPECT_EQ(send_strategy_for(""), SendStrategy::FullFirst);
}

} // namespace
} // namespace dovrel::gsm
