#include "runtime/text.h"

#include <gtest/gtest.h>

#include <regex>

using namespace dovrel;

TEST(Text, Utf16RoundTripWithSurrogatePairs) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀
    auto wide = utf8_to_utf16(text);
    EXPECT_EQ(wide.size(), 5u);
    EXPECT_EQ(utf16_to_utf8(wide), text);
    EXPECT_EQ(utf16_length(text), 5u);
}

TEST(Text, MalformedInputBecomesReplacement) {
    EXPECT_EQ(utf8_to_utf16("\xC3"), std::u16string(1, u'\xFFFD'));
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
