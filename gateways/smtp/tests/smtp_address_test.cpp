/*
 * Tests of recipient handling. parse_path_argument splits the argument of RCPT TO into an address
 * and its parameters, and SmsDelivery::check_recipient accepts only a phone-number local part,
 * which it returns. sms_recipient puts the configured prefix before a number. The table rows run
 * the parser and then the check on each recipient form.
 */
#include "gateways/smtp/sms_delivery.h"
#include "gateways/smtp/smtp_address.h"

#include <gtest/gtest.h>

namespace smtp_address_test {

using namespace dovrel;
using namespace dovrel::smtp;

namespace {

// One recipient row; local is read only when accepted is true.
struct RecipientCase {
    const char* name;
    const char* argument;  // what follows "RCPT TO:"
    bool accepted;
    const char* local;     // the local part kept when accepted
};

class RecipientCheck : public testing::TestWithParam<RecipientCase> {};

TEST_P(RecipientCheck, AcceptsPhoneNumbersOnly) {
    const RecipientCase& c = GetParam();
    auto path = parse_path_argument(c.argument);
    // Every row must parse, so each refusal in the table comes from the recipient check and not
    // from the path parser.
    ASSERT_TRUE(path.ok()) << path.error();
    // Only check_recipient is called, so a null log and a callback that drops every request are
    // enough.
    SmsDelivery delivery(null_log(), [](OutgoingRequest) {});
    auto local = delivery.check_recipient(path->address);
    EXPECT_EQ(local.ok(), c.accepted) << local.error();
    // The local part is compared only when both the row and the check accept, so a wrong
    // acceptance is reported once, by the line above.
    if (c.accepted && local.ok()) {
        EXPECT_EQ(*local, c.local);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecipientCheck,
    testing::Values(
        // The examples that the recipient rule is defined by.
        RecipientCase{"Digits", "<9912345@example.com>", true, "9912345"},
        RecipientCase{"LeadingZero", "<0123@example.com>", true, "0123"},
        RecipientCase{"Name", "<john@example.com>", false, ""},
        RecipientCase{"Plus", "<+4915112345678@sms.local>", true, "+4915112345678"},
        // Forms real clients send.
        RecipientCase{"BlankAfterColon", " <12345@h>", true, "12345"},
        RecipientCase{"NoBrackets", "12345@h", true, "12345"},
        RecipientCase{"NoDomain", "<12345>", true, "12345"},
        RecipientCase{"SourceRoute", "<@relay.example,@b.example:777@h>", true, "777"},
        RecipientCase{"QuotedDigits", "<\"555\"@h>", true, "555"},
        RecipientCase{"QuotedBlank", "<\"55 5\"@h>", false, ""},
        RecipientCase{"PlusOnly", "<+@h>", false, ""},
        RecipientCase{"DoublePlus", "<++1@h>", false, ""},
        RecipientCase{"Hyphenated", "<0171-234@h>", false, ""},
        RecipientCase{"Postmaster", "<postmaster>", false, ""},
        RecipientCase{"Empty", "<>", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// These cases fail in the parser: an unclosed bracket, an empty argument, an unterminated quote,
// and a source route with no mailbox after it.
TEST(PathArgument, RefusesBrokenPaths) {
    EXPECT_FALSE(parse_path_argument("<1234@h").ok());
    EXPECT_FALSE(parse_path_argument("").ok());
    EXPECT_FALSE(parse_path_argument("<\"12@h>").ok());
    EXPECT_FALSE(parse_path_argument("<@relay>").ok());
}

TEST(PathArgument, KeepsParameters) {
    // The two blanks after the path yield no empty parameter: the parameters come back as exactly
    // two entries.
    auto path = parse_path_argument("<a@b>  SIZE=100 BODY=8BITMIME");
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path->address, "a@b");
    EXPECT_EQ(path->parameters, (std::vector<std::string>{"SIZE=100", "BODY=8BITMIME"}));
    // A ">" inside a quoted local part does not end the path.
    auto quoted = parse_path_argument("<\"a>b\"@c>");
    ASSERT_TRUE(quoted.ok());
    EXPECT_EQ(quoted->address, "\"a>b\"@c");
}

TEST(SmsRecipient, PrefixGoesBeforeTheNumberOnce) {
    EXPECT_EQ(sms_recipient("+", "9912345"), "+9912345");
    EXPECT_EQ(sms_recipient("+49", "1511234"), "+491511234");
    EXPECT_EQ(sms_recipient("", "0123"), "0123");
    // Regression: an international number typed with its "+" must not become "++...".
    EXPECT_EQ(sms_recipient("+", "+4915112345678"), "+4915112345678");
    // A number that already starts with "+" is kept as it is, whatever the prefix: "+4415112"
    // stays with 44 and does not gain 49.
    EXPECT_EQ(sms_recipient("+49", "+4415112"), "+4415112");
}

} // namespace

} // namespace smtp_address_test
