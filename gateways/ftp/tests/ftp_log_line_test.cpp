/*
 * Checks by example how a gateway log line becomes an incoming record, which line shapes are
 * rejected, and which host texts parse_ftp_host accepts.
 */
#include "gateways/ftp/ftp_log_line.h"
#include "gateways/ftp/ftp_mirror.h"

#include <gtest/gtest.h>

namespace dovrel::gateways {
namespace {

TEST(FtpLogLineTest, AGatewayLineBecomesAnIncomingRecord) {
    const auto line = parse_ftp_log_line("2009-03-01 12:30:00\t+99123\t555\tHello");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->log_text(), "2009-03-01 12:30:00 +99123 555 Hello");
    const IncomingRecord record = line->record();
    // The tab-separated date, sender and text end up as text, peer and timestamp, with the date's
    // dashes turned into slashes.
    EXPECT_EQ(record.to_dict(), "text Hello peer +99123 timestamp {2009/03/01 12:30:00} smsc CLICKATELL");
}

struct ShapeCase {
    const char* name;
    const char* line;
    bool valid;
    const char* text;  // the text field when valid
};

class FtpLogLineShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FtpLogLineShapeTest, AcceptsOnlyTheLogShape) {
    const auto line = parse_ftp_log_line(GetParam().line);
    ASSERT_EQ(line.has_value(), GetParam().valid);
    if (line) {
        EXPECT_EQ(line->text, GetParam().text);
    }
}

// The lambda turns each row's name into the name of its test case.
INSTANTIATE_TEST_SUITE_P(
    Rows, FtpLogLineShapeTest,
    ::testing::Values(
        // three tab-separated fields: no recipient and text
        ShapeCase{"three_fields", "2009-03-01 12:30:00\t+99123\t555", false, ""},
        ShapeCase{"tab_after_date", "2009-03-01\t12:30:00\t+1\t2\tx", true, "x"},
        ShapeCase{"text_keeps_tabs", "d t\ts\tr\ta\tb\tc", true, "a\tb\tc"},
        ShapeCase{"empty_text", "d t\ts\tr\t", true, ""},
        ShapeCase{"blank_in_time", "d 12 30\ts\tr\tx", true, "x"},
        ShapeCase{"empty_sender", "d t\t\tr\tx", false, ""},
        ShapeCase{"no_date", " t\ts\tr\tx", false, ""},
        ShapeCase{"empty_line", "", false, ""},
        ShapeCase{"garbage", "\x01\x02 zz", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpHostTest, AcceptsHostNamesAndPortsOnly) {
    EXPECT_EQ(parse_ftp_host("ftp.example.com").value(), (std::pair<std::string, int>{"ftp.example.com", 21}));
    EXPECT_EQ(parse_ftp_host("127.0.0.1:2121").value(), (std::pair<std::string, int>{"127.0.0.1", 2121}));
    EXPECT_EQ(parse_ftp_host("[::1]:21").value(), (std::pair<std::string, int>{"[::1]", 21}));
    // Each bad text is rejected for its own reason: empty, "/", "@", port 0, a port over 65535, a
    // non-digit port, a blank, an unclosed bracket, an empty port.
    for (const char* bad : {"", "a/b", "user@host", "h:0", "h:70000", "h:2x", "a b", "[::1", "h:"})
        EXPECT_FALSE(parse_ftp_host(bad).ok()) << bad;
}

} // namespace
} // namespace dovrel::gateways
