/*
 * Checks the PDU encoder: options parsed from words feed encode, which returns one hex PDU or
 * several concatenated parts. Each case compares exact hex or decodes the parts back with parse. A
 * ReferenceCounter is passed by reference into every encode call, so cases that need known
 * concatenation references build one from a fixed seed. Further cases cover the TPDU size helper,
 * split limits that keep escape pairs and surrogate pairs whole, the reference sequence, refused
 * inputs, the relative validity-period code and the absolute validity period's time-zone handling.
 */
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"
#include "gsm/pdu/pdu_fields.h"
#include "gsm/pdu/validity_period.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace dovrel::gsm::pdu;

namespace {

// The source returns seed on every call; the cases below show that the first multipart message
// then gets seed + 1.
ReferenceCounter fixed_counter(std::uint64_t seed) {
    return ReferenceCounter([seed] { return seed; });
}

// On a refused option or encode it records the failure but still returns an empty list, so callers
// compare against a value instead of dereferencing a failed result.
std::vector<std::string> encode_ok(std::string_view recipient, std::string_view text,
                                   const std::vector<std::string>& words = {}, std::uint64_t seed = 41) {
    auto options = EncodeOptions::from_words(words);
    EXPECT_TRUE(options.ok()) << options.error();
    ReferenceCounter counter = fixed_counter(seed);
    auto pdus = encode(recipient, text, *options, counter);
    EXPECT_TRUE(pdus.ok()) << pdus.error();
    return pdus.ok() ? *pdus : std::vector<std::string>{};
}

// An option-parsing failure returns that error without calling encode, so rows whose options are
// refused skip the encode check.
std::string encode_error(std::string_view recipient, std::string_view text, const std::vector<std::string>& words = {}) {
    auto options = EncodeOptions::from_words(words);
    if (!options) return options.error();
    ReferenceCounter counter = fixed_counter(0);
    auto pdus = encode(recipient, text, *options, counter);
    EXPECT_FALSE(pdus.ok());
    return pdus.error();
}

struct EncodeRow {
    const char* name; // where the row comes from
    const char* recipient;
    const char* text;
    std::vector<std::string> options;
    const char* pdu;
};

class EncodeSingle : public testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeSingle, GivesPdu) {
    const EncodeRow& row = GetParam();
    EXPECT_EQ(encode_ok(row.recipient, row.text, row.options), std::vector<std::string>{row.pdu});
}

// Blanks and brackets in the recipient, options given as one space-separated string, "yes" for
// -alert and unknown options all give the same PDU as the plain form. "-coding gsm-bytelist" reads
// the text as decimal septet values.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeSingle,
    testing::Values(
        EncodeRow{"reference_example", "+4912345", "Hello", {}, "0001000791942143F5000005C8329BFD06"},
        EncodeRow{"with_sca_and_alert", "+4912345", "Hello", {"-sca", "+9987654321", "-alert", "1"},
                  "0691997856341201000791942143F5001005C8329BFD06"},
        EncodeRow{"recipient_with_blanks_and_brackets", "+49 (123) 45", "Hello", {}, "0001000791942143F5000005C8329BFD06"},
        EncodeRow{"options_as_one_list", "+4912345", "Hello", {"-sca +9987654321 -alert yes"},
                  "0691997856341201000791942143F5001005C8329BFD06"},
        EncodeRow{"unknown_options_pass_through", "+4912345", "Hello", {"-dbid", "17", "-filename", "x y", "-callback", "soap 1"},
                  "0001000791942143F5000005C8329BFD06"},
        EncodeRow{"cyrillic_national_ucs2", "0123", "\u0416\u0430", {}, "0001000481103200080404160430"},
        EncodeRow{"forced_ucs2", "+4912345", "Hi", {"-coding", "ucs2"}, "0001000791942143F500080400480069"},
        EncodeRow{"status_report_and_pid", "+4912345", "Hello", {"-srq", "1", "-pid", "64"},
                  "0021000791942143F5400005C8329BFD06"},
        EncodeRow{"relative_vp_one_day", "+4912345", "Hello", {"-vp", "+1 day"}, "0011000791942143F50000A705C8329BFD06"},
        EncodeRow{"extra_header_element", "+4912345", "Hello", {"-headers", "{5 1 2}"},
                  "0041000791942143F500000B040502010220CB6CF61B"},
        EncodeRow{"septet_list", "+4912345", "72 101 108 108 111", {"-coding", "gsm-bytelist"},
                  "0001000791942143F5000005C8329BFD06"}),
    [](const auto& info) { return std::string(info.param.name); });

// size counts the octets after the SMSC field. The first PDU is 17 octets with a one-octet SMSC
// field and the second 23 octets with a 7-octet one, so both give 16. "09" claims nine SMSC octets
// that are absent.
TEST(Encode, SizeIsTheTpduLength) {
    EXPECT_EQ(*size("0001000791942143F5000005C8329BFD06"), 16);
    EXPECT_EQ(*size("0691997856341201000791942143F5001005C8329BFD06"), 16);
    EXPECT_FALSE(size("09").ok());
    EXPECT_FALSE(size("xx").ok());
}

TEST(Encode, CyrillicUsesUcs2WithNationalAddress) {
    auto pdus = encode_ok("0123", "\u041F\u0440\u0438\u0432\u0435\u0442");
    ASSERT_EQ(pdus.size(), 1u);
    // SMSC 00, first octet 01, MR 00, address 04 81 10 32, PID 00, DCS 08.
    EXPECT_EQ(pdus[0].substr(0, 20), "0001000481103200080C");
}

struct SplitRow {
    const char* name;
    std::string text;
    std::size_t parts;
};

class EncodeParts : public testing::TestWithParam<SplitRow> {};

// Decoding each part and joining the texts must give back the input exactly, with no decode
// errors.
TEST_P(EncodeParts, SplitsAtTheLimitAndDecodesBack) {
    const SplitRow& row = GetParam();
    auto pdus = encode_ok("+4912345", row.text);
    ASSERT_EQ(pdus.size(), row.parts);
    std::string joined;
    for (const auto& pdu : pdus) {
        auto record = parse(pdu);
        ASSERT_TRUE(record.ok()) << record.error();
        EXPECT_TRUE(record->error.empty());
        joined += record->text;
    }
    EXPECT_EQ(joined, row.text);
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The counts match 118 user-data octets in one PDU: 134 septets (118 * 8 / 7 rounded down, each
// euro taking two) or 59 UCS2 units. With the 6-octet concatenation header a part keeps 112
// octets, which is 128 septets or 56 units. So 100 emoji (200 units, 28 whole pairs per part) need
// four parts.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeParts,
    testing::Values(SplitRow{"gsm7_134_septets_fit", repeat("a", 134), 1},
                    SplitRow{"gsm7_135_septets_split", repeat("a", 135), 2},
                    SplitRow{"gsm7_euro_counts_twice", repeat("\u20AC", 67), 1},
                    SplitRow{"gsm7_euro_counts_twice_over", repeat("\u20AC", 68), 2},
                    SplitRow{"ucs2_59_fit", repeat("\u0416", 59), 1},
                    SplitRow{"ucs2_60_split", repeat("\u0416", 60), 2},
                    SplitRow{"gsm7_200_a", repeat("a", 200), 2},
                    // An escape pair on the 128-septet cut moves whole into the next part.
                    SplitRow{"gsm7_escape_pair_on_cut", repeat("a", 127) + "\u20AC" + repeat("b", 10), 2},
                    // A surrogate pair on the 56-unit cut moves whole into the next part.
                    SplitRow{"ucs2_surrogate_pair_on_cut", repeat("\u0416", 55) + "\U0001F600" + "tail", 2},
                    SplitRow{"ucs2_only_emoji", repeat("\U0001F600", 100), 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Seed 41 gives reference 42, the 0x2A in 0500032A02, and first octet 41 is a SUBMIT with the
// header-indicator bit. TP-UDL counts septets including the header, which is 6 octets = 48 bits
// padded to 7 septets: 128 + 7 = 135 (0x87) and 72 + 7 = 79 (0x4F).
TEST(EncodeParts, TwoHundredAHeaderAndLengths) {
    auto pdus = encode_ok("+4912345", repeat("a", 200), {}, 41);
    ASSERT_EQ(pdus.size(), 2u);
    const std::size_t udl_at = 2 + 2 + 2 + 12 + 2 + 2; // SMSC, first octet, MR, address, PID, DCS
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string& pdu = pdus[k];
        EXPECT_EQ(pdu.substr(2, 2), "41");
        EXPECT_EQ(pdu.substr(udl_at, 2), k == 0 ? "87" : "4F"); // TP-UDL 135 and 79
        EXPECT_EQ(pdu.substr(udl_at + 2, 12), std::string("0500032A02") + (k == 0 ? "01" : "02"));
        auto record = parse(pdu);
        ASSERT_TRUE(record.ok());
        EXPECT_EQ(record->text, repeat("a", k == 0 ? 128 : 72));
        EXPECT_EQ(record->assemble, (Concatenation{42, 2, static_cast<int>(k + 1)}));
    }
}

// The euro after 127 septets is an escape plus a code that would straddle the 128-septet part
// boundary, so the whole pair starts part two.
TEST(EncodeParts, EscapePairIsNotCut) {
    auto pdus = encode_ok("+4912345", repeat("a", 127) + "\u20AC" + repeat("b", 10));
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(parse(pdus[0])->text, repeat("a", 127));
    EXPECT_EQ(parse(pdus[1])->text, "\u20AC" + repeat("b", 10));
}

// -catid fixes the reference at 7 instead of drawing from the counter. From seed 253 the
// references run 254, 255 and then 1, skipping 0 on wrap. The single-part encode leaves the
// counter alone, so the next multipart message gets 2.
TEST(EncodeParts, CatidAndCounter) {
    auto given = encode_ok("+4912345", repeat("a", 200), {"-catid", "7"});
    EXPECT_EQ(parse(given[1])->assemble, (Concatenation{7, 2, 2}));
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter = fixed_counter(253);
    EXPECT_EQ(parse((*encode("1", repeat("a", 200), *options, counter))[0])->assemble->reference, 254);
    EXPECT_EQ(parse((*encode("1", repeat("a", 200), *options, counter))[0])->assemble->reference, 255);
    EXPECT_EQ(parse((*encode("1", repeat("a", 200), *options, counter))[0])->assemble->reference, 1);
    // A single PDU takes no reference.
    (void)encode("1", "short", *options, counter);
    EXPECT_EQ(parse((*encode("1", repeat("a", 200), *options, counter))[0])->assemble->reference, 2);
}

// The extra element {5 1 2} is written as IEI 5, length 2, data 1 2, ahead of the concatenation
// element with reference 9. With the header-length octet the header is 10 octets, leaving 108 of
// 118. That gives 8 * 108 / 7 = 123 septets of text in the first part.
TEST(EncodeParts, ExtraHeadersComeFirstAndShrinkTheParts) {
    auto pdus = encode_ok("+4912345", repeat("a", 300), {"-headers", "{5 1 2}", "-catid", "9"});
    ASSERT_GE(pdus.size(), 3u);
    auto record = parse(pdus[0]);
    EXPECT_EQ(record->uh, (std::vector<std::uint8_t>{5, 2, 1, 2, 0, 3, 9, static_cast<std::uint8_t>(pdus.size()), 1}));
    EXPECT_EQ(record->text, repeat("a", 8 * (118 - 5 - 5) / 7));
}

struct ErrorRow {
    const char* name;
    const char* recipient;
    std::string text;
    std::vector<std::string> options;
    const char* error; // expected text, or "" for any error
};

class EncodeRefuses : public testing::TestWithParam<ErrorRow> {};

// Only rows with a non-empty expected text compare the message; the rest just require some error.
TEST_P(EncodeRefuses, WithItsError) {
    const std::string error = encode_error(GetParam().recipient, GetParam().text, GetParam().options);
    EXPECT_FALSE(error.empty());
    if (*GetParam().error) {
        EXPECT_EQ(error, GetParam().error);
    }
}

// 128 * 256 septets at 128 per part would need 256 parts. An element of IEI 1 with 115 data octets
// takes 117 octets, which with the concatenation element and header length is past the 118
// available.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeRefuses,
    testing::Values(ErrorRow{"gsm_coding_with_cyrillic", "+4912345", "\u0416", {"-coding", "gsm"},
                             "Message can't be encoded in GSM alphabet"},
                    ErrorRow{"GSM_coding_with_tab", "+4912345", "a\tb", {"-coding", "GSM"},
                             "Message can't be encoded in GSM alphabet"},
                    ErrorRow{"unsplit_too_long", "+4912345", repeat("a", 135), {"-split", "0"},
                             "Unsplit message size exceeds limit"},
                    ErrorRow{"letter_in_recipient", "+49123a", "Hi", {}, ""},
                    ErrorRow{"plus_inside_recipient", "49+123", "Hi", {}, ""},
                    ErrorRow{"letter_in_sca", "+4912345", "Hi", {"-sca", "+49x"}, ""},
                    ErrorRow{"recipient_too_long", "+123456789012345678901", "Hi", {}, ""},
                    ErrorRow{"odd_option_list", "+4912345", "Hi", {"-alert", "1", "-sca"}, ""},
                    ErrorRow{"non_boolean_alert", "+4912345", "Hi", {"-alert", "maybe"}, ""},
                    ErrorRow{"catid_out_of_range", "+4912345", "Hi", {"-catid", "256"}, ""},
                    ErrorRow{"bad_septet_list", "+4912345", "72 200", {"-coding", "gsm-bytelist"}, ""},
                    ErrorRow{"vp_in_the_past", "+4912345", "Hi", {"-vp", "+0 seconds"}, ""},
                    ErrorRow{"vp_bad_unit", "+4912345", "Hi", {"-vp", "+3 fortnights"}, ""},
                    ErrorRow{"vp_bad_date", "+4912345", "Hi", {"-vp", "tomorrow"}, ""},
                    ErrorRow{"more_than_255_parts", "+4912345", repeat("a", 128 * 256), {}, "Message too long: it needs more than 255 parts"},
                    ErrorRow{"headers_leave_no_room", "+4912345", repeat("a", 200), {"-headers", "{1 " + repeat("0 ", 115) + "}"},
                             "Message headers leave no room for text"}),
    [](const auto& info) { return std::string(info.param.name); });

struct VpRow {
    const char* name;
    std::int64_t seconds;
    int code;
};

class RelativeVp : public testing::TestWithParam<VpRow> {};

// Codes follow the standard relative TP-VP steps: up to 143 in 5-minute steps, (code + 1) * 5
// minutes, so 143 is 12 hours. Up to 167 it adds half hours above 12 hours, so 167 is one day. Up
// to 196 it counts days as code - 166, and above that weeks as code - 192. Anything past the last
// step is capped at 255.
TEST_P(RelativeVp, Code) { EXPECT_EQ(relative_vp_code(GetParam().seconds), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(Table, RelativeVp,
                         testing::Values(VpRow{"five_minutes", 300, 1}, VpRow{"one_second", 1, 1},
                                         VpRow{"just_under_12h", 43199, 144}, VpRow{"twelve_hours", 43200, 143},
                                         VpRow{"one_day", 86400, 167}, VpRow{"two_days", 172800, 168},
                                         VpRow{"thirty_days", 2592000, 196}, VpRow{"five_weeks", 3024000, 197},
                                         VpRow{"capped", 400000000, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// TZ is set through the environment and tzset so encode_vp's conversion sees it. The seven octets
// are year, month, day, hour, minute, second and zone, each pair of digits swapped: 26 → 62, 12 →
// 21, 24 → 42, 18 → 81, 30 → 03, 05 → 50, zone 00. Format bits 0x18 mark an absolute period.
TEST(AbsoluteVp, UtcDigitsSwappedWithZeroZone) {
    setenv("TZ", "UTC", 1);
    tzset();
    auto vp = encode_vp("2026-12-24 18:30:05");
    ASSERT_TRUE(vp.ok()) << vp.error();
    EXPECT_EQ(vp->format_bits, 0x18);
    EXPECT_EQ(bytes_to_hex(vp->octets), "62214281035000");
    // Slashes and a missing seconds field are accepted, and the seconds become 00.
    auto slashes = encode_vp("2026/12/24 18:30");
    ASSERT_TRUE(slashes.ok());
    EXPECT_EQ(bytes_to_hex(slashes->octets), "62214281030000");
    // CET-1 is one hour east of UTC, so local 18:30 is written as hour 17 ("71") with zone 00: the
    // period is stored in UTC.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(bytes_to_hex(encode_vp("2026-12-24 18:30:05")->octets), "62214271035000");
    unsetenv("TZ");
    tzset();
}

} // namespace
