/*
 * Checks the shared text helpers: UTF-8/UTF-16 conversion with surrogate pairs and malformed
 * input, the time-stamp form, ASCII case, cutstr's shortening and Tcl-style trimming and
 * lower-casing.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <regex>

namespace text_test {

using namespace dovrel;

TEST(Text, Utf16RoundTripWithSurrogatePairs) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀
    auto wide = utf8_to_utf16(text);
    // a, ä and € each take one unit and the emoji takes a surrogate pair, so 5 units in all.
    EXPECT_EQ(wide.size(), 5u);
    EXPECT_EQ(utf16_to_utf8(wide), text);
    EXPECT_EQ(utf16_length(text), 5u);
}

TEST(Text, MalformedInputBecomesReplacement) {
    EXPECT_EQ(utf8_to_utf16("\xC3"), std::u16string(1, u'\xFFFD'));
    // The decoder skips one byte per failure, so the truncated E2 82 gives two replacements: E2
    // lacks its continuation bytes, and 82 on its own is a stray continuation byte.
    EXPECT_EQ(utf8_to_utf16("\xE2\x82"), std::u16string(2, u'\xFFFD'));
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Text, NowHasTheStampForm) {
    EXPECT_TRUE(std::regex_match(now(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST(Text, AsciiCase) {
    EXPECT_EQ(ascii_upper("com1"), "COM1");
    EXPECT_TRUE(iequals_ascii("dovrel.COM1", "DOVREL.com1"));
}

TEST(Cutstr, ShortensForTheLog) {
    EXPECT_EQ(cutstr("short"), "short");
    EXPECT_EQ(cutstr(std::string(99, 'x')), std::string(99, 'x'));
    // A value of exactly the limit is shown whole, with nothing left out.
    EXPECT_EQ(cutstr(std::string(100, 'x')), std::string(100, 'x') + "...[0 more chars]");
    // 150 characters against the limit of 100 show 101 and leave out 49.
    EXPECT_EQ(cutstr(std::string(150, 'x')), std::string(101, 'x') + "...[49 more chars]");
    // The limit counts characters, not bytes: three ä make 6 bytes but 3 characters, which is not
    // fewer than 2, so limit + 1 = 3 characters are shown, all of them, with 0 left out.
    EXPECT_EQ(cutstr("\xc3\xa4\xc3\xa4\xc3\xa4", 2), "\xc3\xa4\xc3\xa4\xc3\xa4...[0 more chars]");
    EXPECT_EQ(cutstr("abcdef", 2), "abc...[3 more chars]");
}

TEST(TclText, TrimUsesTclWhiteSpace) {
    // No-break space and ideographic space are trimmed as well as ASCII white space.
    EXPECT_EQ(tcl_trim(" \t\r\nx y\xc2\xa0" " "), "x y");
    EXPECT_EQ(tcl_trim_right("x\xe3\x80\x80"), "x");
    EXPECT_EQ(tcl_lower("\xc3\x84" "Bc"), "\xc3\xa4" "bc");
}

} // namespace text_test
