/*
 * Table-driven checks of the PDU decoder: parse turns a hex PDU into a record, and each field is
 * compared with an expected string. parse_lenient must still give a record for any input that
 * parse refuses. The accepted rows cover optional or empty SMSC fields, lower-case hex, the data
 * coding schemes, UCS2, SUBMIT references and validity periods, concatenation headers and PDUs
 * that stop partway. A record can be ok() and still carry an error string, which is how a decode
 * that kept partial text is flagged.
 */
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_fields.h"

#include <gtest/gtest.h>

using namespace dovrel::gsm::pdu;

namespace {

// The DELIVER of the codec's reference example: SMSC +123456, sender +1234567, "Hello".
constexpr const char* kDeliver = "0491214365040791214365F700002130119104558005C8329BFD06";

// One expected decode; rows that stop before the trailing fields get no concatenation, no message
// reference and an empty error.
struct DecodeRow {
    const char* name; // where the row comes from
    const char* hex;
    bool isdeliver;
    const char* text;
    const char* smsc;
    const char* peer;
    const char* type;
    // "n/a" where the PDU yields no service-centre timestamp, as for SUBMIT or for PDUs that end
    // before it.
    const char* timestamp;
    const char* raw; // expected `raw`, or nullptr for the hex itself
    // Compared as (reference, total, sequence), so Concatenation{42, 2, 1} is part 1 of 2 under
    // reference 42.
    std::optional<Concatenation> assemble = std::nullopt;
    // Message reference, set by the rows only for SUBMIT PDUs (0 or 42).
    std::optional<int> msgid = std::nullopt;
    // The record's own complaint, separate from parse failing; empty when nothing was flagged.
    const char* error = "";
};

class Parse : public testing::TestWithParam<DecodeRow> {};

TEST_P(Parse, Fields) {
    const DecodeRow& row = GetParam();
    auto record = parse(row.hex, row.isdeliver);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->text, row.text);
    EXPECT_EQ(record->smsc, row.smsc);
    EXPECT_EQ(record->peer, row.peer);
    EXPECT_EQ(record->type, row.type);
    EXPECT_EQ(record->timestamp, row.timestamp);
    // raw differs from the input only where the decoder prepended "00" for an absent SMSC field,
    // as in the second and the retried concatenation rows.
    EXPECT_EQ(record->raw, row.raw ? row.raw : row.hex);
    EXPECT_EQ(record->assemble, row.assemble);
    EXPECT_EQ(record->msgid, row.msgid);
    EXPECT_EQ(record->error, row.error);
}

// 8-bit, reserved and message-waiting schemes come back as "Binary data of type" plus the DCS in
// lower-case hex, while F0 and 10 decode as 7-bit and 18 as UCS2. PDUs that stop after the DCS,
// before the user data or inside the address keep what was read and still succeed. The last
// argument turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    testing::Values(
        DecodeRow{"deliver_reference_example", kDeliver, true, "Hello", "+123456", "+1234567", "deliver",
                  "2012/03/11 19:40:55", nullptr},
        DecodeRow{"deliver_without_smsc_field_isdeliver", "040791214365F700002130119104558005C8329BFD06", true, "Hello", "",
                  "+1234567", "deliver", "2012/03/11 19:40:55", "00040791214365F700002130119104558005C8329BFD06"},
        DecodeRow{"deliver_empty_smsc_field_isdeliver", "00040791214365F700002130119104558005C8329BFD06", true, "Hello", "",
                  "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"deliver_lower_case_hex", "0491214365040791214365f700002130119104558005c8329bfd06", true, "Hello",
                  "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_04_eight_bit", "0491214365040791214365F700042130119104558005C8329BFD06", true,
                  "Binary data of type 04", "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_f5_eight_bit_class_1", "0491214365040791214365F700F52130119104558005C8329BFD06", true,
                  "Binary data of type f5", "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_0c_reserved", "0491214365040791214365F7000C2130119104558005C8329BFD06", true,
                  "Binary data of type 0c", "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_c0_message_waiting", "0491214365040791214365F700C02130119104558005C8329BFD06", true,
                  "Binary data of type c0", "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_f0_seven_bit_class_0", "0491214365040791214365F700F02130119104558005C8329BFD06", true, "Hello",
                  "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_10_seven_bit_flash", "0491214365040791214365F700102130119104558005C8329BFD06", true, "Hello",
                  "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"dcs_18_ucs2_class_0", "0491214365040791214365F700182130119104558004041600E4", true,
                  "\u0416\u00E4", "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        // Guards the odd UCS2 count: the complete units are kept, the rest marked, the record flagged.
        DecodeRow{"ucs2_odd_octet_count", "0491214365040791214365F7000821301191045580050048006900", true, "Hi\uFFFD",
                  "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr, std::nullopt, std::nullopt,
                  "UCS2 user data has an odd number of octets"},
        DecodeRow{"submit_reference_example", "0001000791942143F5000005C8329BFD06", false, "Hello", "", "+4912345",
                  "submit", "n/a", nullptr, std::nullopt, 0},
        DecodeRow{"submit_with_reference_and_relative_vp", "00112A0791942143F50000A705C8329BFD06", false, "Hello", "",
                  "+4912345", "submit", "n/a", nullptr, std::nullopt, 42},
        DecodeRow{"submit_absolute_vp", "00192A0791942143F500006221428103000005C8329BFD06", false, "Hello", "",
                  "+4912345", "submit", "n/a", nullptr, std::nullopt, 42},
        // Unchanged, the first octet 0x44 reads as an SMSC length past the end; the retry with "00" decodes.
        DecodeRow{"concat_part_without_smsc_retried", "440791214365F70000213011910455800C0500032A0201906536FB0D", false,
                  "Hello", "", "+1234567", "deliver", "2012/03/11 19:40:55",
                  "00440791214365F70000213011910455800C0500032A0201906536FB0D", Concatenation{42, 2, 1}},
        // A 16-bit-reference element is not joined: the part is a message of its own.
        DecodeRow{"concat_16bit_reference_ignored", "00440791214365F70000213011910455800A06080412340201C834", true, "Hi",
                  "", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"national_sender", "0004098110325476F800002130119104558005C8329BFD06", true, "Hello", "",
                  "012345678", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"status_report_type_reads_like_deliver", "00020791214365F7000005C8329BFD06", false, "Hello", "",
                  "+1234567", "", "n/a", nullptr},
        DecodeRow{"ends_after_dcs", "0491214365040791214365F70000", true, "", "+123456", "+1234567", "deliver", "n/a",
                  nullptr},
        DecodeRow{"ends_before_user_data", "0491214365040791214365F7000021301191045580", true, "", "+123456",
                  "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"user_data_shorter_than_udl", "0491214365040791214365F700002130119104558099C832", true, "He",
                  "+123456", "+1234567", "deliver", "2012/03/11 19:40:55", nullptr},
        DecodeRow{"address_cut_short", "04912143650407912143", true, "", "+123456", "+1234", "deliver", "n/a", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// uh holds the header elements without the header-length octet: 0500032A0201 gives {0, 3, 42, 2,
// 1}, an 8-bit-reference element with reference 0x2A = 42, total 2, part 1.
TEST(Parse, HeaderOctetsAndConcatenationElement) {
    auto record = parse("440791214365F70000213011910455800C0500032A0201906536FB0D");
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->uh, (std::vector<std::uint8_t>{0, 3, 42, 2, 1}));
    // The 16-bit-reference element (IEI 8, reference 0x1234) stays in uh but sets no assemble
    // value.
    auto other = parse("00440791214365F70000213011910455800A06080412340201C834", true);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->uh, (std::vector<std::uint8_t>{8, 4, 0x12, 0x34, 2, 1}));
    EXPECT_FALSE(other->assemble);
}

// The header holds two 8-bit-reference elements, reference 1 part 1 of 2 and then reference 2 part
// 2 of 2; the record takes the later one.
TEST(Parse, LastConcatenationElementWins) {
    auto record = parse("00440791214365F7000021301191045580110A0003010201000302020248", true);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->assemble, (Concatenation{2, 2, 2}));
}

struct BadRow {
    const char* name;
    const char* hex;
    bool isdeliver;
};

class ParseRefuses : public testing::TestWithParam<BadRow> {};

TEST_P(ParseRefuses, WithAnError) {
    auto record = parse(GetParam().hex, GetParam().isdeliver);
    EXPECT_FALSE(record.ok());
    EXPECT_FALSE(record.error().empty());
    // The lenient form still gives a record to pass on, saying why.
    PduRecord lenient = parse_lenient(GetParam().hex, GetParam().isdeliver);
    // The lenient record keeps the input unchanged in raw, with no "00" prepended, and has no
    // timestamp.
    EXPECT_EQ(lenient.raw, GetParam().hex);
    EXPECT_EQ(lenient.timestamp, "n/a");
    EXPECT_FALSE(lenient.error.empty());
}

// Refusals cover empty and non-hex input, an odd digit count, an SMSC field with nothing after it,
// and PDUs that stop before the sender address or right after its length.
INSTANTIATE_TEST_SUITE_P(Table, ParseRefuses,
                         testing::Values(BadRow{"empty", "", false}, BadRow{"empty_deliver", "", true},
                                         BadRow{"garbage", "zz-not-hex", false}, BadRow{"odd_digit_count", "0", true},
                                         BadRow{"smsc_only", "04912143", true},
                                         BadRow{"ends_before_address", "000400", true},
                                         BadRow{"ends_after_address_length", "000407", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// parse refuses 2000 hex digits, while the lenient record keeps raw cut to exactly
// kMaxPduHexLength characters.
TEST(ParseRefuses, OverlongHex) {
    const std::string hex(2000, '0');
    EXPECT_FALSE(parse(hex).ok());
    EXPECT_EQ(parse_lenient(hex).raw.size(), kMaxPduHexLength);
}

} // namespace
