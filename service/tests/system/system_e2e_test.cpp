// The whole service as a user runs it: a machine-wide `dovrel` process on the modem simulator, with
// a rule file that stores every incoming message in a SQLite database through the SQL action and
// answers its sender. Messages go in through every door (modem, send utility, spool table, SOAP)
// and each test ends by accounting for all of them: every one arrived once, none twice.

#include "gsm/pdu/pdu_decode.h"
#include "gsm/tests/comm_pdus.h"
#include "odbc/connection.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "rules/action_types.h"
#include "rules/rule_file.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include "testsupport/modemsim_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

namespace dovrel::test {
namespace {

using namespace dovrel::platform;
namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;  // (number, text)

constexpr int kPort = 5;
const std::string kSender = "4712345678";

bool wait_for(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(100);
    }
    return true;
}

Pairs sorted(Pairs pairs) {
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

class SystemE2E : public testing::Test {
protected:
    void SetUp() override {
        install_odbc_config();
        dir = make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        control_path = QString::fromStdString(dir + "/modem.ctl");
        device = start_simulator(sim, control_path);
        ASSERT_FALSE(device.empty());

        db_path = dir + "/messages.db";
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(sqlite_connection_string(db_path)));
        ASSERT_TRUE(db) << db.error();
        m_db = std::move(*db);
        sql("CREATE TABLE Messages (peer VARCHAR(40), body VARCHAR(400))");
        sql("CREATE TABLE OutgoingSMs (MsgID INTEGER, MsgText VARCHAR(160), MsgTarget VARCHAR(40), MsgStatus INTEGER, "
            "MsgPort VARCHAR(10))");
        sql("CREATE TABLE DovrelSettings (SPOOLCHECKINTERVAL VARCHAR(10), PERIODICSTATEMENT VARCHAR(100), "
            "PERIODICSTATEMENTINTERVAL VARCHAR(10))");
        sql("INSERT INTO DovrelSettings VALUES ('1', '', '0')");

        fs::create_directories(machine_spool_root());
        paths = port_paths(RunAs::machine, kPort);
        fs::remove(paths.log_file);
        // Every test's web server leaves its error log named after its port: start without them.
        for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("log", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == "_error") fs::remove(entry);
        }
        write_rules("Got: [%Message%]");
        const std::string key = port_key(kPort);
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "PortSettings", "19200,n,8,1,none").ok());
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "Device", device).ok());
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.w50soap", "enable 1 port 0 bind 127.0.0.1").ok());
        configure(key);

        service.start(QString::fromStdString(binary_dir() + "/dovrel"), {"-MODE=NTSVC", "COM" + QString::number(kPort)});
        ASSERT_TRUE(service.waitForStarted(5000));
        ASSERT_TRUE(log_has("ModemSim (SIM-1) on " + device)) << log();
    }

    void TearDown() override {
        if (service.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
            if (!service.waitForFinished(5000)) service.kill();
            service.waitForFinished(2000);
        }
        for (QProcess* p : {&sim, &second_sim}) {
            p->kill();
            p->waitForFinished(2000);
        }
        if (HasFailure()) std::cerr << "--- service log ---\n" << log() << "\n";
    }

    // Starts a simulator; its device path, or "" when it did not start.
    static std::string start_simulator(QProcess& process, const QString& control) {
        process.setProgram(QString::fromLocal8Bit(qgetenv("MODEMSIM")));
        process.setArguments({"--control", control});
        process.start();
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return {};
        std::string path = QString::fromLocal8Bit(process.readLine()).trimmed().toStdString();
        EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;
        return path.rfind("/dev/", 0) == 0 ? path : std::string();
    }

    // Further settings pages of the port, written before the service starts.
    virtual void configure(const std::string& /*key*/) {}

    void signal_service(int signal) { ::kill(static_cast<pid_t>(service.processId()), signal); }

    // The port the web server bound, from the name of its error log ("log<port>_error").
    int web_port() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("log", 0) == 0 && name.size() > 9 && name.substr(name.size() - 6) == "_error") {
                return std::atoi(name.substr(3, name.size() - 9).c_str());
            }
        }
        return 0;
    }

    // The rules: store the message, then answer its sender with this text.
    void write_rules(const std::string& answer) {
        auto store = rules::default_record("sql");
        ASSERT_TRUE(store);
        store->set("edit:query", rules::lines_to_list("INSERT INTO Messages (peer, body) VALUES ([%Sender%], [%Message%])"));
        auto reply = rules::default_record("rcpt");
        ASSERT_TRUE(reply);
        reply->set("edit:send_to", "[%Sender%]");
        reply->set("edit:msg", rules::lines_to_list(answer));
        ASSERT_TRUE(rules::fio_write(paths.rule_file, "file:" + db_path, {store->to_list(), reply->to_list()}));
    }

    void sql(const std::string& text) {
        auto r = m_db->run(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
    }

    // Rows of a query (each row's columns joined by "|"); the service may hold the file's lock for
    // a moment, so a busy database is asked again.
    std::vector<std::string> rows(const std::string& query) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto r = m_db->run(query);
            if (r) {
                std::vector<std::string> out;
                for (const auto& row : r->rows) {
                    std::string line;
                    for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].text();
                    out.push_back(line);
                }
                return out;
            }
            QTest::qWait(100);
        }
        ADD_FAILURE() << "database stays busy: " << query;
        return {};
    }

    Pairs stored() {
        Pairs out;
        for (const auto& line : rows("SELECT peer, body FROM Messages")) {
            auto bar = line.find('|');
            out.emplace_back(line.substr(0, bar), line.substr(bar + 1));
        }
        return out;
    }

    std::vector<std::string> control(const std::string& command) {
        return dovrel::test::modemsim_control(control_path.toStdString(), command);
    }

    // What the modem was given to send: (recipient, text) of each PDU.
    Pairs sent() {
        Pairs out;
        for (const auto& line : control("sent")) {
            const std::string hex = line.substr(line.rfind(' ') + 1);
            auto record = gsm::pdu::parse(hex);
            EXPECT_TRUE(record) << line;
            if (record) out.emplace_back(record->peer, record->text);
        }
        return out;
    }

    void deliver(const std::string& pdu) {
        const auto index = control("store SM " + pdu);
        ASSERT_EQ(index.size(), 1u);
        control("inject +CMTI: \"SM\"," + index[0].substr(index[0].rfind(' ') + 1));
    }

    std::string log() { return read_text_file(paths.log_file); }

    bool log_has(const std::string& needle, int ms = 30000) {
        return wait_for([&] { return log().find(needle) != std::string::npos; }, ms);
    }

    // Every message sent in is accounted for: after a moment of quiet the table and the modem's
    // record hold exactly what was expected, nothing lost and nothing twice.
    void account_for(const Pairs& in, const Pairs& out) {
        const bool arrived = wait_for([&] { return stored().size() >= in.size() && sent().size() >= out.size(); }, 30000);
        EXPECT_TRUE(arrived);
        QTest::qWait(1500);
        EXPECT_EQ(sorted(stored()), sorted(in));
        EXPECT_EQ(sorted(sent()), sorted(out));
        EXPECT_EQ(control("messages SM"), std::vector<std::string>{}) << "messages left on the modem";
    }

    std::string dir;
    std::string db_path;
    QString control_path;
    std::string device;
    Registry registry;
    PortPaths paths;
    QProcess sim;
    QProcess second_sim;
    QProcess service;
    std::unique_ptr<odbc::Connection> m_db;
};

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

TEST_F(SystemE2E, SendUtilityDropsIntoTheSpoolDirectoryAndIsSent) {
    QProcess send;
    send.start(QString::fromStdString(binary_dir() + "/dovrel"),
               {"-MODE=SEND", "-service", "nt", "-via", "COM" + QString::number(kPort) + ":", "+4711111111",
                "from the send utility"});
    ASSERT_TRUE(send.waitForFinished(10000));
    EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardOutput().toStdString();
    account_for({}, {{"+4711111111", "from the send utility"}});
    EXPECT_TRUE(fs::is_empty(paths.spool_dir)) << "the spool file stays behind";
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
        std::ofstream(request, std::ios::trunc)
            << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:d=\"http://dovrel.localhost/dovrel/soap\"><soap:Body>"
            << body << "</soap:Body></soap:Envelope>";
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

// A free loopback TCP port: bound once and let go.
int free_tcp_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

class SystemE2EMailIn : public SystemE2E {
protected:
    void configure(const std::string& key) override {
        smtp_port = free_tcp_port();
        ASSERT_GT(smtp_port, 0);
        ASSERT_TRUE(registry.write(Hive::local_machine, key, "Plugin.x00smtp",
                                   "enable 1 port " + std::to_string(smtp_port) + " localonly 1").ok());
    }
    int smtp_port = 0;
};

TEST_F(SystemE2EMailIn, MailToANumberIsSentAsSms) {
    // A real mail client (Python's smtplib); asked again while the server is still starting.
    const QString script =
        "import smtplib,sys\n"
        "from email.mime.text import MIMEText\n"
        "m = MIMEText('sent by mail', 'plain', 'utf-8')\n"
        "m['From'] = 'user@localhost'\n"
        "m['To'] = '4744444444@x'\n"
        "with smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=10) as s:\n"
        "    s.sendmail('user@localhost', ['4744444444@x'], m.as_string())\n";
    auto send_mail = [&] {
        QProcess python;
        python.start("/usr/bin/python3", {"-c", script, QString::number(smtp_port)});
        return python.waitForFinished(15000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    };
    ASSERT_TRUE(wait_for(send_mail, 15000));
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

} // namespace
} // namespace dovrel::test
