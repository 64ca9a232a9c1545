// Messages in from the gateway's log on an FTP server and out through the HTTP SMS gateway, with the
// whole service as a process and real peers on loopback (pyftpdlib, a capture server).

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "platform/data_protection.h"
#include "platform/port_paths.h"
#include "testsupport/capture_server.h"
#include "testsupport/ftp_server.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;

// A settings page as the editor stores it: its secret fields protected.
void write_page(const Registry& registry, const std::string& key, const std::string& page, const std::string& dict) {
    auto stored = protect_secret_fields(DataProtection{}, ProtectionScope::machine, page, dict);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(is_protected(stored->substr(stored->find("passwd ") + 7))) << *stored;
    ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin." + page, *stored).ok());
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Values an earlier test of this process left in the port key.
void forget_gateway_values(const Registry& registry, const std::string& key) {
    for (const char* name : {"Plugin.x0cdftp", "Plugin.x0ccgw", "GatewayAddress", "FtpLogMark"})
        (void)registry.delete_value(Hive::local_machine, key, name);
}

class SystemE2EFtpLogIn : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        // A proxy of the machine running the tests must not stand between the service and loopback.
        for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        forget_gateway_values(registry, key);
        std::error_code ec;
        fs::remove(paths.spool_base + ".ftp_sms_log", ec);
        const std::string root = dir + "/ftproot";
        fs::create_directories(root + "/gw");
        remote = root + "/gw/sms.log";
        ftp = std::make_unique<FtpServer>(root, "gw", "pa ss");
        ASSERT_GT(ftp->port(), 0) << "FTP server did not start";
        // Waiting in the log before the service starts; with skip off these are read too.
        append(line(1) + line(2));
        write_page(registry, key, "x0cdftp",
                   "use 1 user gw passwd {pa ss} host 127.0.0.1:" + std::to_string(ftp->port()) +
                       " filepath /gw/sms.log" + skip_option());
    }
    virtual std::string skip_option() { return " skip 0"; }

    // A line of the gateway's log: date, blank, time, tab, sender, tab, recipient, tab, text.
    static std::string line(int n) {
        return "2009-03-0" + std::to_string(n) + " 12:30:0" + std::to_string(n) + "\t+99120" + std::to_string(n) +
               "\t555\tHello " + std::to_string(n) + "\n";
    }
    static Pairs in(std::initializer_list<int> numbers) {
        Pairs out;
        for (int n : numbers) out.emplace_back("+99120" + std::to_string(n), "Hello " + std::to_string(n));
        return out;
    }
    static Pairs answers(const Pairs& in) {
        Pairs out;
        for (const auto& [peer, text] : in) out.emplace_back(peer, "Got: " + text);
        return out;
    }

    void append(const std::string& text) { std::ofstream(remote, std::ios::binary | std::ios::app) << text; }
    std::string mark() {
        return registry.read(Hive::local_machine, port_key(kPort), "FtpLogMark").value_or("none");
    }

    std::string remote;
    std::unique_ptr<FtpServer> ftp;
};

TEST_F(SystemE2EFtpLogIn, EachLogLineIsHandledOnceAlsoAcrossARestart) {
    ASSERT_TRUE(log_has("<FTP-SMS-IN> FTP logfile monitoring started", 10000)) << log();
    ASSERT_TRUE(wait_for([&] { return stored().size() >= 2; }, 30000)) << log();
    EXPECT_TRUE(log_has("<FTP-SMS-IN> 2009-03-01 12:30:01 +991201 555 Hello 1", 0));
    // The rules see the log line's date and time, and the gateway as the message centre.
    EXPECT_TRUE(log_has("<ACTION> Beginning with Sender = +991201; Message = Hello 1; "
                        "Timestamp = 2009/03/01 12:30:01; SenderSMSC = CLICKATELL; ", 0)) << log();

    // Lines added while the service polls; the last one is still being written.
    append(line(3) + "2009-03-04 12:31:00\t+991204\t555\tHalf");
    ASSERT_TRUE(wait_for([&] { return stored().size() >= 3; }, 30000)) << log();
    // The text is the rest of the line, tabs and all, in UTF-8; a log written on Windows ends its
    // lines with CR LF.
    const std::string crlf_line = line(5).substr(0, line(5).size() - 1) + "\r\n";
    append(" done\n" + crlf_line + "2009-03-07 12:32:00\t+991207\t555\tGrüße\taus Köln\r\n");
    ASSERT_TRUE(wait_for([&] { return stored().size() >= 6; }, 30000)) << log();
    Pairs expected = in({1, 2, 3, 5});
    expected.emplace_back("+991204", "Half done");
    expected.emplace_back("+991207", "Grüße\taus Köln");
    account_for(expected, answers(expected));
    EXPECT_EQ(mark(), std::to_string(fs::file_size(remote)));

    // A line that arrives while the service is down is read after the restart; nothing before it
    // is read again.
    stop_service();
    append(line(6));
    fs::remove(paths.log_file);
    start_service();
    ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    ASSERT_TRUE(log_has("<FTP-SMS-IN> 2009-03-06 12:30:06 +991206 555 Hello 6", 30000)) << log();
    expected.emplace_back("+991206", "Hello 6");
    account_for(expected, answers(expected));
    EXPECT_EQ(mark(), std::to_string(fs::file_size(remote)));
}

// The page as the editor first saves it: "Skip messages arriving between sessions" ticked.
class SystemE2EFtpLogSkip : public SystemE2EFtpLogIn {
protected:
    std::string skip_option() override { return " skip 1"; }
};

TEST_F(SystemE2EFtpLogSkip, TheBacklogAtStartIsSkippedButNoLineAroundAReRead) {
    const std::string backlog = std::to_string(fs::file_size(remote));
    ASSERT_TRUE(wait_for([&] { return mark() == backlog; }, 30000)) << log();
    // A line that arrives just before the configuration is read again still reaches the rules.
    append(line(3));
    signal_service(SIGHUP);
    ASSERT_TRUE(wait_for([&] { return count_of(log(), "<FTP-SMS-IN> FTP logfile monitoring started") == 2; }, 10000));
    ASSERT_TRUE(wait_for([&] { return stored().size() >= 1; }, 30000)) << log();
    account_for(in({3}), answers(in({3})));
    EXPECT_EQ(mark(), std::to_string(fs::file_size(remote)));
}

// The gateway's reply is decided by the first word of the text (see the capture server): ok for
// most, "refused" and "error500" for the two kinds of failure.
class SystemE2EHttpGatewayOut : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        forget_gateway_values(registry, key);
        gateway = std::make_unique<CaptureServer>();
        ASSERT_GT(gateway->port(), 0) << "capture server did not start";
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "GatewayAddress",
                                   gateway->address("bytext").toStdString()).ok());
        write_page(registry, key, "x0ccgw", "use 1 user joe passwd {p w&d} apiid 3456 from +99123");
    }

    void send_utility(const std::string& to, const std::string& text) {
        QProcess send;
        send.start(QString::fromStdString(dovrel_executable()),
                   {"-MODE=SEND", "-service", "nt", "-via", "COM" + QString::number(kPort) + ":",
                    QString::fromStdString(to), QString::fromStdString(text)});
        ASSERT_TRUE(send.waitForFinished(10000));
        EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardOutput().toStdString();
    }

    // What reached the gateway: (to, text) of each request, the text decoded from the gateway's
    // UTF-16 hex form when the request says unicode.
    Pairs posted() {
        Pairs out;
        for (const QJsonObject& request : gateway->requests()) {
            std::string to, text;
            bool unicode = false;
            for (const auto& [name, value] : CaptureServer::fields(request)) {
                if (name == "to") to = value;
                if (name == "text") text = value;
                if (name == "unicode") unicode = value == "1";
            }
            if (unicode) {
                std::u16string units;
                for (std::size_t i = 0; i + 4 <= text.size(); i += 4)
                    units.push_back(static_cast<char16_t>(std::stoi(text.substr(i, 4), nullptr, 16)));
                text = QString::fromStdU16String(units).toStdString();
            }
            out.emplace_back(to, text);
        }
        return out;
    }

    static std::vector<std::string> files_in(const std::string& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file()) out.push_back(entry.path().string());
        return out;
    }

    // One SOAP request to the port's web service; the reply body.
    std::string soap(const std::string& body) {
        int port = 0;
        EXPECT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
        const std::string request = dir + "/request.xml";
        std::ofstream(request, std::ios::trunc)
            << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:d=\"http://dovrel.localhost/dovrel/soap\"><soap:Body>"
            << body << "</soap:Body></soap:Envelope>";
        const auto reply =
            web::test::curl(port, "/service/DOVREL/op", {"-H", "Content-Type: text/xml", "--data-binary", "@" + request});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }

    std::string status_of(int id) {
        const auto r = rows("SELECT MsgStatus FROM OutgoingSMs WHERE MsgID=" + std::to_string(id));
        return r.empty() ? "no row" : r[0];
    }

    std::unique_ptr<CaptureServer> gateway;
};

TEST_F(SystemE2EHttpGatewayOut, EveryWayOutGoesToTheGatewayAndItsReplyDecides) {
    const std::string port = "'COM" + std::to_string(kPort) + "'";
    sql("INSERT INTO OutgoingSMs VALUES (7, 'from the spool table', '+47 22-22 2222', 0, " + port + ")");
    sql("INSERT INTO OutgoingSMs VALUES (8, 'refused by the gateway', '+4722222228', 0, " + port + ")");
    send_utility("+4711111111", "from the send utility");
    send_utility("+4711111119", "error500 from the send utility");
    // A SOAP client's flash message, whose confirmation travels back to it.
    soap("<d:sendMessageRequest><d:message><d:text>flash via SOAP</d:text><d:isFlash>true</d:isFlash>"
         "<d:recipient>+4733333333</d:recipient></d:message></d:sendMessageRequest>");
    // One the gateway never answers: it must hold up nothing, and not the shutdown either.
    soap("<d:sendMessageRequest><d:message><d:text>silent gateway</d:text><d:isFlash>false</d:isFlash>"
         "<d:recipient>+4733333334</d:recipient></d:message></d:sendMessageRequest>");
    // An incoming message's answer takes the same road.
    const std::string greek = gsm::test::deliver_pdu(kSender, "Καλημέρα", true);
    control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(greek)) + "|" + greek);

    const Pairs expected_posts{{"4722222222", "from the spool table"},
                               {"4722222228", "refused by the gateway"},
                               {"4711111111", "from the send utility"},
                               {"4711111119", "error500 from the send utility"},
                               {"4733333333", "flash via SOAP"},
                               {"4733333334", "silent gateway"},
                               {kSender, "Got: Καλημέρα"}};
    ASSERT_TRUE(gateway->wait_for_requests(expected_posts.size(), 30000)) << log();
    EXPECT_TRUE(wait_for([&] { return status_of(7) == "1" && status_of(8) == "2"; }, 15000))
        << status_of(7) << " " << status_of(8);
    // The sent file is gone; the failed one is kept for the operator in failed/, out of the scan's way.
    EXPECT_TRUE(wait_for([&] { return files_in(paths.spool_dir).empty(); }, 15000)) << "a spool file stays behind";
    const auto failed = files_in(paths.spool_dir + "failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(read_text_file(failed[0]).find("error500 from the send utility"), std::string::npos);

    // The form, read back by an independent decoder.
    for (const QJsonObject& request : gateway->requests()) {
        EXPECT_EQ(request.value("request_line").toString(), "POST /bytext/http/sendmsg HTTP/1.1");
        const FormFields fields = CaptureServer::fields(request);
        ASSERT_GE(fields.size(), 7u);
        EXPECT_EQ(FormFields(fields.begin(), fields.begin() + 4),
                  (FormFields{{"user", "joe"}, {"password", "p w&d"}, {"api_id", "3456"}, {"from", "99123"}}));
        EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"concat", "10"}));
        const bool flash = fields[4].second == "4733333333";
        EXPECT_EQ(fields.back() == (std::pair<std::string, std::string>{"msg_type", "SMS_FLASH"}), flash);
    }
    auto ask = [&](int id) {
        return soap("<d:isQueuedMessageSentRequest><d:queuedMessageId>" + std::to_string(id) +
                    "</d:queuedMessageId></d:isQueuedMessageSentRequest>");
    };
    EXPECT_TRUE(wait_for([&] { return ask(1).find(">true<") != std::string::npos; }, 10000)) << ask(1);
    EXPECT_NE(ask(2).find(">false<"), std::string::npos) << ask(2);

    const std::string host = "127.0.0.1:" + std::to_string(gateway->port());
    EXPECT_TRUE(log_has("<IO-SENSE> sent {+47 22-22 2222} {from the spool table} via " + host + ": OK", 0));
    EXPECT_TRUE(log_has("<IO-SENSE> sending +4722222228 {refused by the gateway} via " + host + ": ERROR", 0));
    EXPECT_TRUE(log_has("<IO-SENSE> Clickatell server returned: ERR: 001, Authentication failed", 0));
    EXPECT_TRUE(log_has("<IO-SENSE> Clickatell server returned: ID: looks fine but is not", 0));
    EXPECT_TRUE(log_has("<SMS-DB-OUT> MsgID 8: Error", 0));

    account_for({{"+" + kSender, "Καλημέρα"}}, {});
    // Failed messages are not offered again: the spool scans since posted nothing new.
    EXPECT_EQ(sorted(posted()), sorted(expected_posts));
    EXPECT_EQ(status_of(7), "1");
    EXPECT_EQ(status_of(8), "2");

    // A re-read configuration without the gateway sends the next message through the modem.
    write_page(registry, port_key(kPort), "x0ccgw", "use 0 user joe passwd {p w&d} apiid 3456 from +99123");
    signal_service(SIGHUP);
    ASSERT_TRUE(wait_for([&] { return count_of(log(), "<DBSPOOL> Checking for port-enabled OutgoingSMs") == 2; },
                         10000)) << "no second configuration";
    sql("INSERT INTO OutgoingSMs VALUES (9, 'after the re-read', '+4722222229', 0, " + port + ")");
    // The changed configuration reopens the port (15 s), and the queue goes out at the first poll.
    EXPECT_TRUE(wait_for([&] { return status_of(9) == "1"; }, 60000)) << status_of(9);
    account_for({{"+" + kSender, "Καλημέρα"}}, {{"+4722222229", "after the re-read"}});
    EXPECT_EQ(sorted(posted()), sorted(expected_posts));

    // The post still waiting for the silent gateway holds the stop up to the stop limit only; it stays
    // unconfirmed, and the log names it as one that may go out again.
    signal_service(SIGTERM);
    EXPECT_TRUE(service.waitForFinished(40000)) << "shutdown hangs on the outstanding post";
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(log().find("<MISC> Stop limit of 20 s reached: the message to "), std::string::npos) << log();
    EXPECT_NE(log().find("(silent gateway) has no answer from the gateway yet: it may go out again at the next start"),
              std::string::npos)
        << log();
}

} // namespace
} // namespace dovrel::test
