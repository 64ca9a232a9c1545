/*
 * Checks how read_pop3_settings reads a POP3 page dict into settings, with its defaults and
 * fallbacks, and how find_pop3_page picks that page out of the port's pages.
 */
#include "gateways/pop3/pop3_settings.h"

#include <gtest/gtest.h>

namespace dovrel::pop3 {
namespace {

TEST(Pop3Settings, WithoutPageEveryFiveMinutesNothingEnabled) {
    const auto settings = read_pop3_settings(std::nullopt);
    EXPECT_FALSE(settings.enable);
    // Without a page the interval is 300; with a page but no interval it is 60, as in the next
    // test.
    EXPECT_EQ(settings.interval, 300);
    EXPECT_TRUE(settings.warning.empty());
}

TEST(Pop3Settings, PageFieldsAndDefaults) {
    const auto settings = read_pop3_settings("enable 1 host mail.example username u password {p w} interval 15");
    EXPECT_TRUE(settings.enable);
    EXPECT_EQ(settings.host, "mail.example");
    EXPECT_EQ(settings.port, "110");
    // Braces group the password's two words into one value.
    EXPECT_EQ(settings.password, "p w");
    EXPECT_EQ(settings.interval, 15);
    EXPECT_EQ(settings.tls, TlsMode::none);
    EXPECT_EQ(read_pop3_settings("enable 1").interval, 60);
}

// Polling must go on: a typo in the interval falls back to the page's default and says so.
TEST(Pop3Settings, IntervalThatIsNoPositiveNumberFallsBack) {
    // Each bad value, including an empty one, falls back to 60 and leaves a warning.
    for (const char* bad : {"interval abc", "interval 0", "interval -5", "interval {}"}) {
        const auto settings = read_pop3_settings(std::string(bad));
        EXPECT_EQ(settings.interval, 60) << bad;
        EXPECT_NE(settings.warning.find("not a positive number"), std::string::npos) << bad;
    }
}

TEST(Pop3Settings, EnableThatIsNoBooleanIsOffAndTlsModes) {
    EXPECT_FALSE(read_pop3_settings("enable maybe").enable);
    EXPECT_EQ(read_pop3_settings("tls starttls").tls, TlsMode::starttls);
    EXPECT_EQ(read_pop3_settings("tls pop3s").tls, TlsMode::implicit);
    // Port 995 alone implies implicit TLS, but an explicit tls none wins over it.
    EXPECT_EQ(read_pop3_settings("port 995").tls, TlsMode::implicit);
    EXPECT_EQ(read_pop3_settings("port 995 tls none").tls, TlsMode::none);
}

TEST(Pop3Settings, FindsThePageInThePortSettings) {
    const tcl::DictEntries pages = {{"x00smtp", "enable 1"}, {"x01bypop", "enable 1 interval 5"}};
    // Only the page under x01bypop is returned; no pages gives no value.
    EXPECT_EQ(find_pop3_page(pages).value_or(""), "enable 1 interval 5");
    EXPECT_FALSE(find_pop3_page({}).has_value());
}

} // namespace
} // namespace dovrel::pop3
