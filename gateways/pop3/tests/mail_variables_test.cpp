/*
 * Checks how mail_variables turns a raw mail into variables. Each header becomes a list of its
 * occurrences, and an element holding spaces is wrapped in braces. The address and its local part
 * are taken from the first occurrence. Encoded words and the body are decoded to UTF-8, and
 * non-text parts found before the text part become attachment entries. A mail without From, or
 * without any text part, gives an error.
 */
#include "gateways/pop3/mail_variables.h"

#include <gtest/gtest.h>

namespace dovrel::pop3 {
namespace {

TEST(MailVariables, PlainMailWithoutTo) {
    auto mail = mail_variables("From: SMS Gateway <4917012345@sms.example>\r\nSubject: SMS from 0171\r\n\r\nHello\r\n");
    ASSERT_TRUE(mail.ok()) << mail.error();
    EXPECT_EQ(mail->from, "{SMS Gateway <4917012345@sms.example>}");
    EXPECT_EQ(mail->from_address, "4917012345@sms.example");
    EXPECT_EQ(mail->from_localpart, "4917012345");
    EXPECT_EQ(mail->subject, "{SMS from 0171}");
    EXPECT_EQ(mail->body, "Hello\n");
    // A missing To header leaves all three To variables empty instead of failing the mail.
    EXPECT_EQ(mail->to, "");
    EXPECT_EQ(mail->to_address, "");
    EXPECT_EQ(mail->to_localpart, "");
    EXPECT_TRUE(mail->attachment.empty());
}

// Every occurrence of a header is one list element; encoded words are decoded.
TEST(MailVariables, HeadersAsListsOfTheirOccurrences) {
    auto mail = mail_variables("From: a@x.example\nFrom: b@y.example\nTo: In Box <in@z.example>, other@z.example\n"
                               "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n\nx\n");
    ASSERT_TRUE(mail.ok()) << mail.error();
    EXPECT_EQ(mail->from, "a@x.example b@y.example");
    EXPECT_EQ(mail->from_address, "a@x.example");
    // The comma-separated To header is one occurrence, so it stays one braced element; its address
    // is the first one in the header.
    EXPECT_EQ(mail->to, "{In Box <in@z.example>, other@z.example}");
    EXPECT_EQ(mail->to_address, "in@z.example");
    EXPECT_EQ(mail->to_localpart, "in");
    EXPECT_EQ(mail->subject, "Grüße");
}

TEST(MailVariables, ImageBeforeTextPartIsAnAttachment) {
    auto mail = mail_variables(
        "From: gw@sms.example\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n"
        "--XX\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
        "--XX\nContent-Type: image/png\n\nsecond\n"
        "--XX\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
        "Gr=FC=DFe aus K=F6ln\n"
        "--XX\nContent-Type: application/pdf\n\nlater\n--XX--\n");
    ASSERT_TRUE(mail.ok()) << mail.error();
    EXPECT_EQ(mail->body, "Grüße aus Köln");  // the line break before a boundary belongs to it
    // Of the parts before the text only the second image/png is named, and the PDF after the text
    // is not listed.
    EXPECT_EQ(mail->attachment, (tcl::DictEntries{{"image/png", "part 2"}}));
}

TEST(MailVariables, MailsThatCannotBeHandled) {
    EXPECT_FALSE(mail_variables("Subject: no sender\n\nx\n").ok());
    EXPECT_FALSE(mail_variables("From: a@b.example\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                                "Content-Type: image/gif\n\nxx\n--B--\n")
                     .ok());
}

} // namespace
} // namespace dovrel::pop3
