/*
 * Round-trips text through the GSM 7-bit default alphabet and its extension table: engsm turns
 * UTF-16 into septets, or gives nothing when a character is in neither table, and degsm turns
 * septets back into UTF-16. Table rows check both directions at once, since each row's septets
 * must also decode back to its text. A second table lists text that must be refused. The degsm
 * rows cover malformed escape sequences, which engsm never produces.
 */
#include "gsm/pdu/gsm_alphabet.h"
#include "runtime/text.h"

#include <gtest/gtest.h>

using namespace dovrel;
using namespace dovrel::gsm::pdu;
using Septets = std::vector<std::uint8_t>;

namespace {

// One character or string, the septets it must encode to, and the text they must decode back to.
struct EngsmRow {
    const char* name; // where the row comes from
    const char* text;
    Septets septets;
};

class Engsm : public testing::TestWithParam<EngsmRow> {};

TEST_P(Engsm, GivesSeptets) {
    // Extension characters take two septets, the escape septet 27 and a code, as the euro row {27,
    // 101} shows.
    auto septets = engsm(utf8_to_utf16(GetParam().text));
    ASSERT_TRUE(septets.has_value());
    EXPECT_EQ(*septets, GetParam().septets);
    EXPECT_EQ(utf16_to_utf8(degsm(*septets)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Engsm,
    testing::Values(EngsmRow{"hello_ts23038", "Hello", {72, 101, 108, 108, 111}},
                    EngsmRow{"euro_extension", "\u20AC", {27, 101}},
                    EngsmRow{"at_sign", "@", {0}}, EngsmRow{"dollar", "$", {2}}, EngsmRow{"underscore", "_", {17}},
                    EngsmRow{"currency_sign", "\u00A4", {36}}, EngsmRow{"inverted_exclamation", "\u00A1", {64}},
                    EngsmRow{"line_feed_and_return", "\n\r", {10, 13}},
                    EngsmRow{"form_feed_via_extension", "\f", {27, 10}},
                    EngsmRow{"all_extension_chars", "^{}\\[~]|", {27, 20, 27, 40, 27, 41, 27, 47, 27, 60, 27, 61, 27, 62, 27, 64}},
                    EngsmRow{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each string holds at least one character that neither table maps, so the whole conversion must
// fail rather than drop or replace it.
class EngsmRefuses : public testing::TestWithParam<const char*> {};

TEST_P(EngsmRefuses, TextOutsideBothTables) { EXPECT_FALSE(engsm(utf8_to_utf16(GetParam())).has_value()); }

INSTANTIATE_TEST_SUITE_P(Table, EngsmRefuses,
                         testing::Values("grave ` accent", "tab\there", "\x7F", "Cyrillic \u0416", "nbsp\u00A0",
                                         "emoji \U0001F600", "bell\a"));

// Each euro sign costs an escape plus a code, so 80 of them give 80 × 2 = 160 septets.
TEST(Engsm, EightyEuroSignsAreHundredSixtySeptets) {
    std::u16string euros(80, u'\u20AC');
    EXPECT_EQ(engsm(euros)->size(), 160u);
}

TEST(Engsm, EveryDefaultCharacterRoundTrips) {
    // Skips the escape septet because it stands for no character of its own.
    for (std::uint8_t s = 0; s < 128; ++s) {
        if (s == kEscape) continue;
        const std::u16string text(1, default_character(s));
        auto septets = engsm(text);
        ASSERT_TRUE(septets) << int(s);
        EXPECT_EQ(*septets, Septets{s});
    }
}

// Septet input given straight to degsm, including sequences that engsm would never produce.
struct DegsmRow {
    const char* name;
    Septets septets;
    const char* text;
};

class Degsm : public testing::TestWithParam<DegsmRow> {};

TEST_P(Degsm, GivesText) { EXPECT_EQ(utf16_to_utf8(degsm(GetParam().septets)), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, Degsm,
    testing::Values(DegsmRow{"double_escape_then_brace", {27, 27, 40}, "{"},
                    DegsmRow{"escape_before_unassigned_letter", {27, 65}, "A"},
                    // Guards the fallback to the default alphabet: not a raw NUL but "@" (TS 23.038).
                    DegsmRow{"escape_before_unassigned_zero", {27, 0}, "@"},
                    DegsmRow{"escape_before_reserved_13", {27, 13}, "\r"},
                    DegsmRow{"escape_before_pound", {27, 1}, "\u00A3"},
                    DegsmRow{"trailing_escape", {72, 27}, "H"},
                    DegsmRow{"lone_escape", {27}, ""},
                    DegsmRow{"euro", {27, 101}, "\u20AC"},
                    DegsmRow{"specials", {0, 1, 16, 28, 96, 127}, "@\u00A3\u0394\u00C6\u00BF\u00E0"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
