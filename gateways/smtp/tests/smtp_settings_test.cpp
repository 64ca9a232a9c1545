/*
 * Checks the conversion of the SMTP page's fields into SmtpSettings: defaults for absent fields,
 * Tcl-style readings of present ones, and errors for broken values. It also checks that
 * settings_from_port finds the "x00smtp" page among other pages, with no settings when the page is
 * absent.
 */
#include "gateways/smtp/smtp_settings.h"

#include <gtest/gtest.h>

namespace smtp_settings_test {

using namespace dovrel;
using namespace dovrel::smtp;

TEST(SmtpSettings, MissingFieldsKeepSafeDefaults) {
    auto settings = settings_from_page({{"enable", "1"}});
    ASSERT_TRUE(settings.ok()) << settings.error();
    EXPECT_TRUE(settings->enable);
    EXPECT_EQ(settings->port, 25);
    // Not an open relay unless the user says so.
    EXPECT_TRUE(settings->localonly);
    EXPECT_EQ(settings->prefix, "+");
}

TEST(SmtpSettings, ReadsEveryFieldAsTclDoes) {
    // "yes" is accepted as true, as Tcl booleans allow.
    auto settings = settings_from_page({{"enable", "yes"}, {"port", "2525"}, {"localonly", "0"}, {"prefix", "+49"}});
    ASSERT_TRUE(settings.ok()) << settings.error();
    EXPECT_TRUE(settings->enable);
    EXPECT_EQ(settings->port, 2525);
    EXPECT_FALSE(settings->localonly);
    EXPECT_EQ(settings->prefix, "+49");
}

TEST(SmtpSettings, RefusesBrokenValues) {
    EXPECT_EQ(settings_from_page({{"enable", "maybe"}}).error(), "expected boolean value but got \"maybe\"");
    EXPECT_FALSE(settings_from_page({{"port", "smtp"}}).ok());
    // Ports outside 0..65535 are refused, as are non-numeric ones.
    EXPECT_FALSE(settings_from_page({{"port", "65536"}}).ok());
    EXPECT_FALSE(settings_from_page({{"port", "-1"}}).ok());
}

TEST(SmtpSettings, FindsThePageInThePortSettings) {
    auto absent = settings_from_port({{"w50soap", "enable 1 port 8090"}});
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());

    // "{}" is an empty Tcl word, so the prefix becomes empty rather than the default "+".
    auto present = settings_from_port({{"w50soap", "enable 1"}, {"x00smtp", "enable 1 port 2525 prefix {}"}});
    ASSERT_TRUE(present.ok()) << present.error();
    ASSERT_TRUE(present->has_value());
    EXPECT_EQ((*present)->port, 2525);
    EXPECT_EQ((*present)->prefix, "");

    // A key with no value makes the page unreadable, so the whole lookup fails.
    EXPECT_FALSE(settings_from_port({{"x00smtp", "enable"}}).ok());
}

} // namespace smtp_settings_test
