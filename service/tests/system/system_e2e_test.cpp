// Messages in through the modem, the send utility, the spool table and SOAP; a bad rule file, a
// modem that goes and comes back, malformed SOAP; mail in through SMTP; caller ID.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "platform/port_paths.h"
#include "rules/action_types.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QProcess>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

TEST_F(SystemE2E, SmsFromTheModemIsStoredAndAnswered) {
    deliver(gsm::test::deliver_pdu(kSender, "hello dovrel", false));
    account_for({{"+" + kSender, "hello dovrel"}}, {{"+" + kSender, "Got: hello dovrel"}});
}

TEST_F(SystemE2E, ConcatenatedAndUcs2MessagesLandOnceEach) {
    deliver(gsm::test::deliver_pdu(kSender, "first half, ", true, gsm::test::PartOf{42, 2, 1}));
    deliver(gsm::test::deliver_pdu(kSender, "second half", true, gsm::test::PartOf{42, 2, 2}));
    const std::string greek = gsm::test::deliver_pdu(kSender, "Καλημέρα", true);
    control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(greek)) + "|" + greek);
    account_for({{"+" + kSender, "first half, second half"}, {"+" + kSender, "Καλημέρα"}},
                {{"+" + kSender, "Got: first half, second half"}, {"+" + kSender, "Got: Καλημέρα"}});
}

// Guards the port's log against an SMS that imitates an entry: its line feed starts a continuation
// line under the SMS's own entries (STATUS and SMS-IN), never a line of its own, and its terminal
// controls are shown escaped in the log and in the status line.
TEST_F(SystemE2E, AnSmsCannotForgeALogEntryNorPutControlsIntoTheLog) {
    const std::string text = "hi\n1999/01/01 00:00:00 <STATUS> forged by sms\x1b]0;title\x07";
    deliver(gsm::test::deliver_pdu(kSender, text, true));
    ASSERT_TRUE(wait_for([&] { return !stored().empty(); }, 30000)) << log();
    EXPECT_EQ(stored(), (Pairs{{"+" + kSender, text}}));
    ASSERT_TRUE(log_has("<SMS-IN> From +" + kSender)) << log();
    const std::string written = log();
    EXPECT_EQ(written.find("\n1999/01/01"), std::string::npos) << written;
    EXPECT_EQ(written.find_first_of("\x1b\x07"), std::string::npos) << written;
    const std::string shown = "hi\r\n    1999/01/01 00:00:00 <STATUS> forged by sms\\x1b]0;title\\x07\r\n";
    EXPECT_NE(written.find("<STATUS> From +" + kSender + ": " + shown), std::string::npos) << written;
    EXPECT_NE(written.find("<SMS-IN> From +" + kSender + ": " + shown), std::string::npos) << written;
    const auto status = registry.read(Hive::local_machine, port_key(kPort), "lastMessage");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->find_first_of("\r\n\x1b\x07"), std::string::npos) << *status;
}

TEST_F(SystemE2E, SendUtilityDropsIntoTheSpoolDirectoryAndIsSent) {
    QProcess send;
    send.start(QString::fromStdString(dovrel_executable()),
               {"-MODE=SEND", "-service", "nt", "-via", "COM" + QString::number(kPort) + ":", "+4711111111",
                "from the send utility"});
    ASSERT_TRUE(send.waitForFinished(10000));
    EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardOutput().toStdString();
    account_for({}, {{"+4711111111", "from the send utility"}});
    EXPECT_TRUE(fs::is_empty(paths.spool_dir)) << "the spool file stays behind";
}

// Guards the send utility's spool file against being sent while it is written: with a slow disk a
// spool scan came during the file's sync, took the unfinished file, sent and deleted it, and the
// utility wrote it again under a new name, so one call went out many times. strace delays every
// fsync of the utility, so scans pass while its file is written.
TEST_F(SystemE2E, SendUtilityOnASlowDiskDuringSpoolScansIsSentOnce) {
    QProcess send;
    send.start("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=3000000",
                          QString::fromStdString(dovrel_executable()), "-MODE=SEND", "-via",
                          "COM" + QString::number(kPort), "+4798765432", "slow disk"});
    ASSERT_TRUE(send.waitForStarted(10000)) << "strace is missing: scripts/setup installs it";
    ASSERT_TRUE(send.waitForFinished(60000));
    EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardOutput().toStdString()
                                  << send.readAllStandardError().toStdString();
    account_for({}, {{"+4798765432", "slow disk"}});
    EXPECT_TRUE(fs::is_empty(paths.spool_dir)) << "a spool file stays behind";
}

TEST_F(SystemE2E, SpoolTableRowIsSentAndMarked) {
    sql("INSERT INTO OutgoingSMs VALUES (7, 'from the spool table', '+4722222222', 0, 'COM" + std::to_string(kPort) + "')");
    account_for({}, {{"+4722222222", "from the spool table"}});
    EXPECT_TRUE(wait_for([&] { return rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=7") ==
                                      std::vector<std::string>{"1"}; },
                         15000))
        << rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=7").at(0);
}

TEST_F(SystemE2E, SoapSendMessageReachesTheModem) {
    int port = 0;
    ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
    auto call = [&](const std::string& body) {
        const std::string request = dir + "/request.xml";
        std::ofstream(request, std::ios::trunc) << soap_envelope(body);
        return web::test::curl(port, "/service/DOVREL/op", {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
    };
    auto reply = call("<d:sendMessageRequest><d:message><d:text>from SOAP</d:text><d:isFlash>false</d:isFlash>"
                      "<d:recipient>+4733333333</d:recipient></d:message></d:sendMessageRequest>");
    EXPECT_EQ(reply.status, 200) << reply.body;
    account_for({}, {{"+4733333333", "from SOAP"}});
    // The modem's confirmation travels back to the SOAP client.
    const std::string ask = "<d:isQueuedMessageSentRequest><d:queuedMessageId>1</d:queuedMessageId></d:isQueuedMessageSentRequest>";
    EXPECT_TRUE(wait_for([&] { return call(ask).body.find(">true<") != std::string::npos; }, 10000)) << call(ask).body;
}

TEST_F(SystemE2E, MalformedSoapIsAFaultAndTheServiceGoesOn) {
    int port = 0;
    ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
    auto reply = web::test::curl(port, "/service/DOVREL/op",
                                 {"-H", "Content-Type: text/xml", "--data-binary", "<soap:Envelope><unclosed"});
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_NE(reply.body.find("Got the error"), std::string::npos) << reply.body;
    deliver(gsm::test::deliver_pdu(kSender, "after bad SOAP", false));
    account_for({{"+" + kSender, "after bad SOAP"}}, {{"+" + kSender, "Got: after bad SOAP"}});
}

TEST_F(SystemE2E, SurvivesABadRuleFileAndAModemThatGoesAndComesBack) {
    const std::string from = "+" + kSender;
    deliver(gsm::test::deliver_pdu(kSender, "before", false));
    ASSERT_TRUE(wait_for([&] { return stored().size() == 1; }, 30000));

    // A broken rule file on re-read: the rules in force stay.
    std::ofstream(paths.rule_file, std::ios::trunc) << "not a rule file\n";
    signal_service(SIGHUP);
    ASSERT_TRUE(log_has("<BGERROR>", 10000));
    deliver(gsm::test::deliver_pdu(kSender, "after a bad rule file", false));
    account_for({{from, "before"}, {from, "after a bad rule file"}},
                {{from, "Got: before"}, {from, "Got: after a bad rule file"}});

    // The modem hangs up; a new one appears on another device, which the re-read configuration names.
    control("hangup");
    ASSERT_TRUE(log_has("Will be reopened in 15 sec..."));
    const QString second_control = QString::fromStdString(dir + "/modem2.ctl");
    const std::string second_device = start_simulator(second_sim, second_control);
    ASSERT_FALSE(second_device.empty());
    ASSERT_TRUE(registry.write(Hive::local_machine, port_key(kPort), "Device", second_device).ok());
    signal_service(SIGHUP);
    control_path = second_control;
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + second_device, 40000));
    deliver(gsm::test::deliver_pdu(kSender, "after the modem came back", false));
    account_for({{from, "before"}, {from, "after a bad rule file"}, {from, "after the modem came back"}},
                {{from, "Got: after the modem came back"}});
}

// Two ports on one spool table (several modems on one database): a row for "ANY" port goes out
// through exactly one of them, never once per port.
TEST_F(SystemE2E, TwoServicesShareTheSpoolTable) { expect_shared_rows_sent_once(); }

class SystemE2EMailIn : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        smtp_port = enable_smtp_server(key);
        ASSERT_GT(smtp_port, 0);
    }
    int smtp_port = 0;
};

TEST_F(SystemE2EMailIn, MailToANumberIsSentAsSms) {
    ASSERT_TRUE(send_mail(smtp_port, "4744444444@x", "sent by mail"));
    account_for({}, {{"+4744444444", "sent by mail"}});
}

class SystemE2ECallerId : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.special", "handleincoming 1").ok());
    }
};

TEST_F(SystemE2ECallerId, IncomingCallIsHandledAsARingMessage) {
    control("inject RING|+CLIP: \"+4711111111\",145");
    account_for({{"+4711111111", "RING"}}, {{"+4711111111", "Got: RING"}});
}

// The rules first set the message to what clock scan, add and format give in an assignment.
class SystemE2EClockRule : public SystemE2E {
protected:
    void configure(const std::string&) override {
        auto assign = rules::default_record("expr");
        ASSERT_TRUE(assign);
        assign->set("edit:varname", "Message");
        assign->set("edit:expr", "\"" + kClockScript + "\"");
        write_rules("Got: [%Message%]", {assign->to_list()});
    }
};

// Guards against `clock` failing in the rules of the service, whose Tcl library is the one inside its
// executable: format, scan and add want msgcat, which the module search did not find there.
TEST_F(SystemE2EClockRule, ClockFormatScanAndAddRunInARule) {
    deliver(gsm::test::deliver_pdu(kSender, "what time is it", false));
    ASSERT_TRUE(wait_for([&] { return !stored().empty(); }, 30000)) << log();
    const auto [peer, body] = stored().front();
    EXPECT_EQ(peer, "+" + kSender);
    EXPECT_TRUE(clock_ran(body)) << body << "\n" << log();
    account_for({{peer, body}}, {{peer, "Got: " + body}});
}

} // namespace
} // namespace dovrel::test
