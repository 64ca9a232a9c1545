/*
 * Table-driven tests of sms_text_from_mail. Each row is a raw mail, headers included, with the
 * expected outcome: either the exact SMS text or the exact error message. The rows cover plain and
 * empty bodies, trimming of trailing blank lines, quoted-printable and base64 bodies in Latin-1
 * and UTF-8, undeclared 8-bit bytes, and which part of a multipart mail is chosen.
 */
#include "gateways/smtp/mail_text.h"

#include <gtest/gtest.h>

namespace mail_text_test {

using namespace dovrel;
using namespace dovrel::smtp;

namespace {

// One row of the table; the name generator below turns name into the test's suffix, so each name
// must be unique and a valid gtest name.
struct MailCase {
    const char* name;
    const char* mail;
    // Whether sms_text_from_mail is expected to succeed; this decides how expected is read.
    bool ok;
    const char* expected;  // the SMS text, or the error
};

// A fixture with no state of its own: every row runs as a separate test instance.
class MailText : public testing::TestWithParam<MailCase> {};

TEST_P(MailText, FindsAndDecodesTheTextPart) {
    const MailCase& c = GetParam();
    // The whole mail goes in as one string, CRLF line ends included, exactly as the rows spell it.
    auto text = sms_text_from_mail(c.mail);
    // A mismatch in success stops the row here, and the function's error text is printed with it.
    ASSERT_EQ(text.ok(), c.ok) << text.error();
    // One field serves both outcomes: it is compared with the text on success or with the error
    // message on failure.
    EXPECT_EQ(text.ok() ? *text : text.error(), c.expected);
}

// Hand-written in the shapes that common mail clients produce.
INSTANTIATE_TEST_SUITE_P(
    Rows, MailText,
    testing::Values(
        MailCase{"PlainNoHeaders", "Subject: x\r\n\r\nHello there\r\n", true, "Hello there"},
        MailCase{"TrailingBlankLinesRemoved", "Subject: x\r\n\r\nline one\r\nline two\r\n\r\n  \r\n\r\n", true,
                 "line one\nline two"},
        MailCase{"EmptyBody", "Subject: x\r\n\r\n", true, ""},
        MailCase{"SinglePartHtmlIsSentAsIs", "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hi</p>\r\n", true,
                 "<p>Hi</p>"},
        MailCase{"QuotedPrintableLatin1",
                 "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
                 "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe aus K=F6ln=\r\n, =E0 bient=F4t\r\n",
                 true, "Gr\u00fc\u00dfe aus K\u00f6ln, \u00e0 bient\u00f4t"},
        MailCase{"Base64Latin1",
                 "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\nWuRobGVyOiA1MCDA\r\n",
                 true, "Z\u00e4hler: 50 \u00c0"},
        MailCase{"Base64Utf8", "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                               "4oKsIDEwCg==\r\n", true, "\u20ac 10"},
        MailCase{"UndeclaredEightBit", "Subject: x\r\n\r\nK\xf6ln\r\n", true, "K\u00f6ln"},
        MailCase{"AlternativeTakesPlain",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                 "--b1\r\nContent-Type: text/html\r\n\r\n<b>html</b>\r\n"
                 "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplain text\r\n"
                 "--b1--\r\n",
                 true, "plain text"},
        MailCase{"FirstPlainPartWins",
                 "Content-Type: multipart/mixed; boundary=b2\r\n\r\n"
                 "--b2\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
                 "--b2\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--b2--\r\n",
                 true, "first"},
        MailCase{"HtmlOnlyMultipartRefused",
                 "Content-Type: multipart/mixed; boundary=b3\r\n\r\n"
                 "--b3\r\nContent-Type: text/html\r\n\r\n<i>x</i>\r\n"
                 "--b3\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--b3--\r\n",
                 false, "No text/plain part for SMS delivery"},
        // Only the top level is searched: a text part nested one level down does not count.
        MailCase{"NestedPlainNotSearched",
                 "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                 "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                 "--i\r\nContent-Type: text/plain\r\n\r\ninner\r\n--i--\r\n"
                 "--o--\r\n",
                 false, "No text/plain part for SMS delivery"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace mail_text_test
