// Send mail against a loopback SMTP server (tests/smtp_peer.py, aiosmtpd): the address lists, the
// envelope and headers, login, refused recipients, and what may not reach the log.

#include "rules/actions/send_mail_action.h"
#include "rules/ordered_entries.h"
#include "rules/tests/actions_fixture.h"
#include "rules/tests/self_signed_cert.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace dovrel::rules::test {
namespace {

struct AddressRow {
    const char* name;
    const char* raw;
    const char* expected;
};

class AddressTable : public testing::TestWithParam<AddressRow> {};

TEST_P(AddressTable, BuildsTheList) {
    RuleVariables v;
    v.set("One", "a@x.test");
    v.set("Two", "b@x.test c@x.test");
    v.set("Braced", "{Name <d@x.test>} e@x.test");
    v.set("Plain", "nobody");
    // null_log is passed so that this test checks only the returned list, not any logging.
    auto list = address_list(GetParam().raw, v, null_log());
    ASSERT_TRUE(list) << list.error();
    // The rows show how the list is built. Pieces are split at ";" and ",". A written piece
    // without "@" is dropped, while a substituted value without "@" is kept. A substituted value
    // is split as a list at blanks, braces group a display name with its address, and the results
    // are joined with ",". A piece that nothing replaced keeps its blanks.
    EXPECT_EQ(*list, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, AddressTable,
    testing::Values(
        // The edge cases named with the action.
        AddressRow{"OneAddressFromAReference", "[%One%]", "a@x.test"},
        AddressRow{"TwoAddressesInOneValue", "[%Two%]", "b@x.test,c@x.test"},
        AddressRow{"PieceWithoutAtDropped", "[%One%]; postmaster ,z@x.test", "a@x.test,z@x.test"},
        AddressRow{"UnchangedPieceKeepsBlanks", " y@x.test ", " y@x.test "},
        AddressRow{"BracedListValue", "[%Braced%]", "Name <d@x.test>,e@x.test"},
        AddressRow{"SubstitutedWithoutAtKept", "[%Plain%]", "nobody"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordEncoding, AsciiStaysAndOtherTextIsOneWord) {
    EXPECT_EQ(word_encode_ifneeded("Hello world"), "Hello world");
    // The other text becomes a single UTF-8 Q-encoded word. The blank turns into "_", "=" and "?"
    // become "=3D" and "=3F", and each byte that is not ASCII becomes "=" followed by two hex
    // digits.
    EXPECT_EQ(word_encode_ifneeded("Grüße a=b?"), "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_a=3Db=3F?=");
}

class SendMail : public ActionsFixture {
protected:
    void SetUp() override { start_peer({}); }
    // The peer script gets the scratch folder, where it saves each message as JSON. An optional
    // certificate and key passed as extra arguments make it offer STARTTLS.
    void start_peer(const QStringList& tls) {
        m_peer.start("/usr/bin/python3",
                     QStringList{qEnvironmentVariable("DOVREL_SOURCE_DIR") + "/rules/tests/smtp_peer.py", m_dir.path()} + tls);
        // The peer's first output line is its port. If nothing arrives within 20 seconds, the
        // peer's error output is shown.
        ASSERT_TRUE(m_peer.waitForReadyRead(20000)) << m_peer.readAllStandardError().toStdString();
        m_port = m_peer.readLine().trimmed().toStdString();
    }
    // The peer is killed after every test, so each test talks to a fresh server with its own
    // message numbering.
    void TearDown() override {
        m_peer.kill();
        m_peer.waitForFinished();
    }
    tcl::DictEntries params() const {
        return {{"edit:smtphost", "127.0.0.1"}, {"edit:smtpport", m_port}, {"edit:username", ""},
                {"edit:password", ""},          {"edit:from", "[%Sender%]@sms.test"},
                {"edit:subj", "SMS from [%Sender%]\r\nBcc: injected@x.test"},
                {"edit:to", "[%Two%]; refused1@x.test"}, {"edit:bcc", "hidden@x.test"},
                {"edit:body", "{Hello} {[%Message%]}"}};
    }
    // The message number is padded to three digits: 1 reads "001.json". A missing file gives an
    // empty object, which is how a test can confirm that nothing was sent.
    QJsonObject message(int n) const {
        QFile file(m_dir.filePath(QString::asprintf("%03d.json", n)));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QTemporaryDir m_dir;
    QProcess m_peer;
    std::string m_port;
};

TEST_F(SendMail, SendsOneMessageAndLogsRefusedRecipients) {
    auto v = vars({{"Sender", "49171"}, {"Message", "Grüße 😀"}, {"Two", "b@x.test c@x.test"}});
    auto result = run("sendmail", params(), v);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, ActionOutcome::Done);
    QJsonObject mail = message(1);
    EXPECT_EQ(mail["from"].toString(), "49171@sms.test");
    // The envelope lists only the accepted recipients plus the Bcc address. refused1 is left out,
    // even though it stays in the To header.
    EXPECT_EQ(mail["to"].toArray(), QJsonArray({"b@x.test", "c@x.test", "hidden@x.test"}));
    const QString data = mail["data"].toString();
    EXPECT_TRUE(data.contains("From: 49171@sms.test\r\n")) << data.toStdString();
    // GMime writes the address list with a blank after each comma.
    EXPECT_TRUE(data.contains("To: b@x.test, c@x.test, refused1@x.test\r\n")) << data.toStdString();
    // The line break in the subject value is gone: no header can be added through it.
    EXPECT_TRUE(data.contains("Subject: SMS from 49171Bcc: injected@x.test\r\n")) << data.toStdString();
    // The Bcc address reaches the server only in the envelope; it appears nowhere in the message
    // text.
    EXPECT_FALSE(data.contains("hidden@x.test"));
    EXPECT_TRUE(data.contains("charset=utf-8")) << data.toStdString();
    // The braced body is a list whose items become lines joined by CRLF. The text that is not
    // ASCII is written in quoted-printable.
    EXPECT_TRUE(data.contains("Hello\r\nGr=C3=BC=C3=9Fe =F0=9F=98=80")) << data.toStdString();
    EXPECT_TRUE(logged("SMTP-ERROR|For refused1@x.test: 550 5.1.1 No such user here")) << testing::PrintToString(m_lines);
}

TEST_F(SendMail, LogsInWithoutLoggingThePassword) {
    auto p = params();
    set_entry(p, "edit:username", "user");
    // The password comes from a variable, so the value after substitution is what must not reach
    // the log.
    set_entry(p, "edit:password", "[%Pw%]");
    set_entry(p, "edit:to", "a@x.test");
    set_entry(p, "edit:subj", "Grüße");
    auto v = vars({{"Sender", "1"}, {"Message", "m"}, {"Pw", "secret"}, {"Two", ""}});
    auto result = run("sendmail", p, v);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(message(1)["logins"].toArray(), QJsonArray({"user"}));
    // A subject that is not ASCII goes out as one encoded word.
    EXPECT_TRUE(message(1)["data"].toString().contains("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"))
        << message(1)["data"].toString().toStdString();
    // Every line logged during the exchange is checked, not only the error lines.
    for (const auto& line : m_lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The server offers STARTTLS, so it is used; its certificate is not trusted, so nothing is sent.
TEST_F(SendMail, StartTlsWithAnUntrustedCertificateFails) {
    // TearDown is called here to stop the plain peer started in SetUp, so that a peer with TLS can
    // take its place.
    TearDown();
    CertFiles cert = make_self_signed(m_dir.path());
    // make_self_signed returns empty paths when openssl fails, so this check stops the test before
    // a peer is started without a certificate.
    ASSERT_FALSE(cert.cert.isEmpty());
    start_peer({cert.cert, cert.key});
    auto v = vars({{"Sender", "1"}, {"Message", "m"}, {"Two", "a@x.test"}});
    auto result = run("sendmail", params(), v);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
    // No message file means the action gave up before any mail data was sent.
    EXPECT_TRUE(message(1).isEmpty());
}

TEST_F(SendMail, SkipsAndFails) {
    auto v = vars({{"Sender", "1"}, {"Message", "m"}, {"Two", "a@x.test"}});
    auto p = params();
    set_entry(p, "edit:body", "[%Nope%]");
    // An undefined variable in the body skips the action instead of failing it.
    EXPECT_EQ(run("sendmail", p, v).value(), ActionOutcome::Skipped);
    p = params();
    set_entry(p, "edit:smtphost", "");
    // An empty SMTP host also skips the action.
    EXPECT_EQ(run("sendmail", p, v).value(), ActionOutcome::Skipped);
    // With every recipient refused nothing was sent: an error, after the refusals are logged.
    p = params();
    set_entry(p, "edit:to", "refused2@x.test");
    set_entry(p, "edit:bcc", "");
    // With the only To address refused and no Bcc, no recipient is accepted at all.
    EXPECT_FALSE(run("sendmail", p, v));
    EXPECT_TRUE(logged("SMTP-ERROR|For refused2@x.test: 550 5.1.1 No such user here"));
    // Nothing listens on the loopback's port 9.
    p = params();
    set_entry(p, "edit:smtpport", "9");
    EXPECT_FALSE(run("sendmail", p, v));
}

} // namespace
} // namespace dovrel::rules::test
