// Mail as the user meets it: SMS forwarded as mail fetched from a real Dovecot POP3 mailbox through the
// e-mail format definitions, and a mail over the SMTP server's size cap refused with 552 while the
// mails after it still go out.

#include "service/tests/system/system_fixture.h"

#include "gateways/pop3/definitions_file.h"
#include "platform/data_protection.h"
#include "runtime/tcl_values.h"
#include "testsupport/dovecot_server.h"
#include "web/tests/curl_client.h"

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;

int count_of(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Two providers: one writes the sender into the From address and the text into the body; the other
// sends a digest, one "<number>: <text>" line per SMS, under the subject "Digest".
const std::string kDefinitions =
    "gate prov { match $from_address {^(\\+\\d+)@sms\\.example$} 1:Sender; set Message $body; trim Message }\n"
    "gate digest {\n"
    "    match $subject {^Digest$}\n"
    "    multimatch $body {^(\\+\\d+): (.*)$} 1:Sender 2:Message { commit }\n"
    "}\n"
    // A mail with the subject "Clock" becomes a message of what clock scan, add and format give.
    "gate clock { match $subject {^Clock$}; set Sender +4799990000; set Message \"" + kClockScript + "\" }\n";

std::string mail(const std::string& from, const std::string& subject, const std::string& body) {
    return "From: " + from + "\r\nTo: inbox@example.org\r\nSubject: " + subject + "\r\n\r\n" + body + "\r\n";
}

class SystemE2EPop3 : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        dovecot = std::make_unique<DovecotServer>("dovecot");
        ASSERT_EQ(dovecot->failure(), "");
        definitions = pop3::definitions_path(RunAs::machine);
        write_definitions(kDefinitions, 0644);
        // The password is stored protected, as the settings dialog stores it.
        const std::string page = tcl::merge_dict({{"enable", "1"},
                                                  {"host", "127.0.0.1"},
                                                  {"port", dovecot->port()},
                                                  {"username", DovecotServer::user()},
                                                  {"password", DovecotServer::password()},
                                                  {"interval", "1"}});
        auto stored = protect_secret_fields(DataProtection(), ProtectionScope::machine, "x01bypop", page);
        ASSERT_TRUE(stored) << stored.error();
        ASSERT_EQ(stored->find(DovecotServer::password()), std::string::npos);
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.x01bypop", *stored).ok());
    }

    // The tests of this binary share one machine root: the next one starts without this mailbox.
    void TearDown() override {
        SystemE2E::TearDown();
        (void)registry.delete_value(Hive::local_machine, port_key(kPort), "Plugin.x01bypop");
        std::filesystem::remove(definitions);
        std::filesystem::remove(paths.spool_base + ".pop3uidl");
        dovecot.reset();
    }

    void write_definitions(const std::string& text, mode_t mode) {
        std::ofstream(definitions, std::ios::trunc) << text;
        ASSERT_EQ(::chmod(definitions.c_str(), mode), 0);
    }

    // Waits for `polls` more mailbox sessions to end: whatever was in the mailbox before has been tried.
    bool polled(int polls) {
        const std::string closed = "<POP3> Closed connection to 127.0.0.1";
        const int before = count_of(log(), closed);
        return wait_for([&] { return count_of(log(), closed) >= before + polls; }, 20000);
    }

    // The same while no session can end (the server is away): each poll reloads the definitions
    // first when their file changed, so a change of their mode before every poll makes it seen.
    bool polled_while_away(int polls) {
        const std::string reloading = "<POP3> (Re)loading e-mail format definitions: ";
        for (int poll = 0; poll < polls; ++poll) {
            const int before = count_of(log(), reloading);
            if (::chmod(definitions.c_str(), poll % 2 == 0 ? 0600 : 0644) != 0) return false;
            if (!wait_for([&] { return count_of(log(), reloading) > before; }, 20000)) return false;
        }
        return true;
    }

    std::unique_ptr<DovecotServer> dovecot;
    std::string definitions;
};

// Mails wait in the mailbox before the service starts: one over the reception's size cap (10 MiB),
// listed first, and one that is handled while the modem is still being set up.
class SystemE2EPop3Waiting : public SystemE2EPop3 {
protected:
    void configure(const std::string& key) override {
        SystemE2EPop3::configure(key);
        if (!dovecot) return;
        std::string big;
        for (int line = 0; line < 10500; ++line) big += std::string(998, 'x') + "\r\n";
        // Dovecot numbers a maildir's new mails in the order of their file names.
        dovecot->add_mail("0.eml", mail("+4799999999@sms.example", "SMS", big));
        dovecot->add_mail("1.eml", mail("+4744444444@sms.example", "SMS", "waiting since before the start"));
    }
};

TEST_F(SystemE2EPop3Waiting, MatchedMailsGoThroughTheRulesAndLeaveTheMailboxTheOthersStay) {
    ASSERT_TRUE(log_has("<POP3> (Re)loading e-mail format definitions: " + definitions)) << log();
    const std::string unmatched = mail("friend@example.org", "Lunch?", "not an SMS: no gate takes it");
    dovecot->add_mail("2.eml", mail("+4755555555@sms.example", "SMS", "hello by mail\r\n\r\n"));
    dovecot->add_mail("3.eml", unmatched);
    dovecot->add_mail("4.eml", mail("gateway@sms.example", "Digest", "+4766666666: first of two\r\n+4777777777: second of two"));

    EXPECT_TRUE(log_has("<POP3> Received via prov from +4744444444: waiting since before the start")) << log();
    ASSERT_TRUE(log_has("<POP3> Received via prov from +4755555555: hello by mail")) << log();
    EXPECT_TRUE(log_has("<POP3> Received [mmsgs] via digest from +4766666666: first of two"));
    EXPECT_TRUE(log_has("<POP3> Received [mmsgs] via digest from +4777777777: second of two"));
    EXPECT_TRUE(log_has("<POP3> Connected to sms @ 127.0.0.1:" + dovecot->port()));
    EXPECT_EQ(log().find(DovecotServer::password()), std::string::npos) << "the mailbox password reached the log";

    account_for({{"+4744444444", "waiting since before the start"},
                 {"+4755555555", "hello by mail"},
                 {"+4766666666", "first of two"},
                 {"+4777777777", "second of two"}},
                {{"+4744444444", "Got: waiting since before the start"},
                 {"+4755555555", "Got: hello by mail"},
                 {"+4766666666", "Got: first of two"},
                 {"+4777777777", "Got: second of two"}});
    // Later polls try the unmatched and the oversize mail again and leave them where they are; the
    // handled ones are not handed on a second time.
    ASSERT_TRUE(polled(2));
    auto left = dovecot->mails();
    std::sort(left.begin(), left.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], unmatched);
    EXPECT_GT(left[1].size(), 10u * 1024 * 1024);
    // Its size in the listing is enough: no session fetched it ("retr=<mails>/<bytes>" at each logout).
    const std::string server_log = dovecot->log();
    for (size_t at = server_log.find("retr="); at != std::string::npos; at = server_log.find("retr=", at + 1)) {
        EXPECT_LT(std::atoll(server_log.c_str() + server_log.find('/', at) + 1), 10LL * 1024 * 1024)
            << server_log.substr(at, 40);
    }
    EXPECT_EQ(count_of(log(), "<POP3> Received"), 4) << log();
    EXPECT_EQ(stored().size(), 4u);

    // Mail reaches the rules directly: SOAP clients' statistics count no incoming message.
    int web = 0;
    ASSERT_TRUE(wait_for([&] { return (web = web_port()) > 0; }, 10000));
    const std::string request = dir + "/statistics.xml";
    std::ofstream(request) << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                              "xmlns:d=\"http://dovrel.localhost/dovrel/soap\"><soap:Body><d:getStatisticsRequest/>"
                              "</soap:Body></soap:Envelope>";
    const auto statistics =
        web::test::curl(web, "/service/DOVREL/op", {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
    EXPECT_EQ(statistics.status, 200) << statistics.body;
    EXPECT_NE(statistics.body.find("incomingMessageCount>0<"), std::string::npos) << statistics.body;

    // A stop while the mailbox is polled every second ends the process in good order.
    stop_service();
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(log_has("<STATUS> Shut down at ", 1000));
}

// A mail waits in the mailbox and the rule file is damaged when the service starts.
class SystemE2EPop3DamagedRules : public SystemE2EPop3 {
protected:
    void configure(const std::string& key) override {
        SystemE2EPop3::configure(key);
        if (!dovecot) return;
        dovecot->add_mail("1.eml", mail("+4744444444@sms.example", "SMS", "waits for the rules"));
        std::ofstream(paths.rule_file, std::ios::binary | std::ios::trunc) << "\x01\x7f damaged\n\xfe\xff\n";
    }
};

// Guards against mail fetched while no rule table was ever loaded: run through no rules at all, it
// was deleted from the mailbox and lost. It stays there until the first good rule file loads.
TEST_F(SystemE2EPop3DamagedRules, MailStaysInTheMailboxUntilARuleFileLoads) {
    ASSERT_TRUE(log_has("<STATUS> Rule file not loaded, no message is taken from the modem until one loads: Wrong "
                        "file format or version"))
        << log();
    // Said at the first poll that left the mailbox alone.
    ASSERT_TRUE(log_has("<POP3> Mails stay in the mailbox until a rule file loads")) << log();
    EXPECT_EQ(log().find("<POP3> Connected to"), std::string::npos) << log();
    EXPECT_EQ(dovecot->mail_count(), 1);
    EXPECT_TRUE(stored().empty());

    write_rules("Got: [%Message%]");
    signal_service(SIGHUP);
    ASSERT_TRUE(log_has("<POP3> Received via prov from +4744444444: waits for the rules")) << log();
    account_for({{"+4744444444", "waits for the rules"}}, {{"+4744444444", "Got: waits for the rules"}});
    ASSERT_TRUE(polled(1));
    EXPECT_EQ(dovecot->mail_count(), 0);
    EXPECT_EQ(count_of(log(), "<POP3> Mails stay in the mailbox"), 1) << log();
}

TEST_F(SystemE2EPop3, DefinitionsThatOthersMayWriteAreNotRunUntilMadeSafe) {
    ASSERT_TRUE(log_has("<POP3> (Re)loading e-mail format definitions: " + definitions)) << log();
    // A file that others may write could make the service run their script: refused, and the gates
    // loaded before stay in force.
    write_definitions("gate any { set Sender +4788888888; set Message $body; trim Message }\n", 0666);
    ASSERT_TRUE(log_has("<POP3> E-mail format definitions not loaded: writable by group or others")) << log();
    dovecot->add_mail("1.eml", mail("+4755555555@sms.example", "SMS", "still the old gates"));
    ASSERT_TRUE(log_has("<POP3> Received via prov from +4755555555: still the old gates")) << log();

    // Made safe again (the owner takes the write right of the others away): loaded at the next poll.
    ASSERT_EQ(::chmod(definitions.c_str(), 0644), 0);
    dovecot->add_mail("2.eml", mail("anyone@example.org", "SMS", "taken by the new gate"));
    ASSERT_TRUE(log_has("<POP3> Received via any from +4788888888: taken by the new gate")) << log();

    account_for({{"+4755555555", "still the old gates"}, {"+4788888888", "taken by the new gate"}},
                {{"+4755555555", "Got: still the old gates"}, {"+4788888888", "Got: taken by the new gate"}});
    ASSERT_TRUE(polled(1));
    EXPECT_EQ(dovecot->mail_count(), 0);
}

TEST_F(SystemE2EPop3, MailboxServerGoneAndBackLosesNothing) {
    const std::string where = "127.0.0.1:" + dovecot->port();
    ASSERT_TRUE(log_has("<POP3> Connected to sms @ " + where)) << log();
    dovecot->stop();
    dovecot->add_mail("1.eml", mail("+4755555555@sms.example", "SMS", "sent while the server was away"));
    ASSERT_TRUE(log_has("<POP3> Cannot connect to " + where + ": ")) << log();
    // Polls go on failing every second; the log says so once, not at every poll. The first of these
    // two has ended when the second reloads.
    ASSERT_TRUE(polled_while_away(2)) << log();
    EXPECT_EQ(count_of(log(), "<POP3> Cannot connect to "), 1) << log();

    dovecot->restart();
    ASSERT_EQ(dovecot->failure(), "");
    ASSERT_TRUE(log_has("<POP3> Received via prov from +4755555555: sent while the server was away")) << log();
    account_for({{"+4755555555", "sent while the server was away"}}, {{"+4755555555", "Got: sent while the server was away"}});
    ASSERT_TRUE(polled(1));
    EXPECT_EQ(dovecot->mail_count(), 0);
}

// Guards against `clock` failing in the e-mail format definitions, which run in the service with the
// Tcl library inside its executable: format, scan and add want msgcat, which the module search did
// not find there.
TEST_F(SystemE2EPop3, ClockFormatScanAndAddRunInTheDefinitions) {
    ASSERT_TRUE(log_has("<POP3> (Re)loading e-mail format definitions: " + definitions)) << log();
    dovecot->add_mail("1.eml", mail("clock@example.org", "Clock", "what time is it"));
    ASSERT_TRUE(wait_for([&] { return !stored().empty(); }, 30000)) << log();
    const auto [peer, body] = stored().front();
    EXPECT_EQ(peer, "+4799990000");
    EXPECT_TRUE(clock_ran(body)) << body << "\n" << log();
    // Its answer goes out before the next test's service starts on this machine root.
    account_for({{peer, body}}, {{peer, "Got: " + body}});
}

class SystemE2EOversizeMail : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        smtp_port = enable_smtp_server(key);
        ASSERT_GT(smtp_port, 0);
    }
    void TearDown() override {
        SystemE2E::TearDown();
        (void)registry.delete_value(Hive::local_machine, port_key(kPort), "Plugin.x00smtp");
    }
    int smtp_port = 0;
};

TEST_F(SystemE2EOversizeMail, MailOverTheSizeCapIsRefusedWith552AndTheNextOneIsSent) {
    // Python's smtplib as the client. In one session: a mail of 10 MiB and a bit sent without a declared
    // size (refused after its DATA), then the same mail through sendmail(), which declares its size when
    // the server announces SIZE (refused at MAIL FROM). Then a normal mail in a new session.
    const QString script =
        "import smtplib,sys\n"
        "big = 'From: user@localhost\\r\\nTo: 4799999999@x\\r\\nSubject: big\\r\\n\\r\\n' + ('x' * 998 + '\\r\\n') * 10500\n"
        "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=60) as s:\n"
        "    s.ehlo()\n"
        "    print('SIZE', s.esmtp_features.get('size'))\n"
        "    print('MAIL', s.mail('user@localhost')[0])\n"
        "    print('RCPT', s.rcpt('4799999999@x')[0])\n"
        "    print('DATA', *s.data(big))\n"
        "    try:\n"
        "        s.sendmail('user@localhost', ['4799999999@x'], big)\n"
        "        print('SENDMAIL accepted')\n"
        "    except smtplib.SMTPSenderRefused as e:\n"
        "        print('SENDMAIL', e.smtp_code, e.smtp_error.decode())\n"
        "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=60) as s:\n"
        "    s.sendmail('user@localhost', ['4744444444@x'],\n"
        "               'From: user@localhost\\r\\nTo: 4744444444@x\\r\\nSubject: small\\r\\n\\r\\nafter the big one\\r\\n')\n"
        "    print('SMALL sent')\n";
    std::string out;
    auto send_mail = [&] {
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start("/usr/bin/python3", {"-c", script, QString::number(smtp_port)});
        python.waitForFinished(60000);
        out = python.readAll().toStdString();
        // Asked again only while the server is not yet listening.
        return out.find("ConnectionRefused") == std::string::npos;
    };
    ASSERT_TRUE(wait_for(send_mail, 15000)) << out;
    EXPECT_NE(out.find("SIZE 10485760\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MAIL 250\nRCPT 250\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DATA 552 b'Message size exceeds fixed maximum message size'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SENDMAIL 552 Message size exceeds fixed maximum message size\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SMALL sent\n"), std::string::npos) << out;

    account_for({}, {{"+4744444444", "after the big one"}});
    EXPECT_EQ(count_of(log(), "<SMTP-SERVER> To "), 1) << log();
    EXPECT_TRUE(log_has("<SMTP-SERVER> To +4744444444: after the big one"));
}

} // namespace
} // namespace dovrel::test
