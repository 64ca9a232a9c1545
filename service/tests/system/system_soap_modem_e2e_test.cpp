// A real SOAP client (python3-zeep, from the served WSDL) sends through the modem and reads what the
// modem receives; a modem that goes silent and answers again, between polls and in the middle of a
// send. Every message is accounted for at the end: in the rules' table, the modem's record and the
// client's view.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "runtime/journal_folder.h"
#include "testsupport/scratch_env.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dovrel::test {
namespace {

namespace fs = std::filesystem;
using gsm::test::deliver_pdu;

const std::string kOther = "4798765432";
// The time stamp of every PDU that deliver_pdu builds.
const QString kPduTime = "2026/12/14 16:00:00";

// One zeep client for the whole test: it reads the WSDL once and then makes the calls it is given.
class ZeepSession {
public:
    ~ZeepSession() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(2000);
    }

    bool start(int web_port) {
        const QString wsdl = "http://127.0.0.1:" + QString::number(web_port) + "/service/DOVREL/wsdl";
        m_process.start("/usr/bin/python3",
                        {QString::fromStdString(source_dir() + "/service/tests/system/zeep_session.py"), wsdl});
        return m_process.waitForStarted(10000) && read_answer().value("ready").toBool();
    }

    // The call's result; a fault or a client that stops answering fails the test.
    QJsonValue call(const QString& operation, const QJsonObject& arguments = {}) {
        const QJsonObject answer = answer_to(operation, arguments);
        EXPECT_TRUE(answer.contains("result")) << operation.toStdString() << ": "
                                               << QJsonDocument(answer).toJson().toStdString();
        return answer.value("result");
    }

    // {"result": ...} or {"fault": message}.
    QJsonObject answer_to(const QString& operation, const QJsonObject& arguments = {}) {
        m_process.write(QJsonDocument(QJsonArray{operation, arguments}).toJson(QJsonDocument::Compact) + "\n");
        return read_answer();
    }

private:
    QJsonObject read_answer() {
        QDeadlineTimer deadline(30000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
                ADD_FAILURE() << "the SOAP client does not answer: " << m_process.readAllStandardError().toStdString();
                return {};
            }
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QProcess m_process;
};

struct Statistics {
    int incoming;
    int outgoing;
    int queued;
    bool modem_ready;
    bool operator==(const Statistics&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Statistics& s) {
    return out << "{in " << s.incoming << ", out " << s.outgoing << ", queued " << s.queued << ", modem "
               << s.modem_ready << "}";
}

class SystemSoapModem : public SystemE2E {
protected:
    void open_client() {
        int port = 0;
        ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
        ASSERT_TRUE(m_client.start(port));
    }

    static QJsonObject message_to(const std::string& recipient, const std::string& text) {
        return {{"text", QString::fromStdString(text)},
                {"isFlash", false},
                {"recipient", QString::fromStdString(recipient)},
                {"sender", ""},
                {"smsc", ""},
                {"timeStamp", ""}};
    }

    int send(const std::string& recipient, const std::string& text) {
        return m_client.call("sendMessage", {{"message", message_to(recipient, text)}}).toInt();
    }

    // The web server's error logs are named after its port: removed before a restart, so that
    // web_port() finds the new server's.
    void forget_web_port() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("log", 0) == 0 && name.ends_with("_error")) fs::remove(entry.path());
        }
    }

    bool is_sent(int id) { return m_client.call("isQueuedMessageSent", {{"queuedMessageId", id}}).toBool(); }

    Statistics statistics() { return statistics_of(m_client); }
    static Statistics statistics_of(ZeepSession& client) {
        const QJsonObject s = client.call("getStatistics").toObject();
        return {s.value("incomingMessageCount").toInt(), s.value("outgoingMessageCount").toInt(),
                s.value("outgoingQueuedMessageCount").toInt(), s.value("isModemInitialized").toBool()};
    }

    // What a monitor has not confirmed yet, as (sender, text); every message is also checked for the
    // fields an incoming SMS gives it.
    Pairs unconfirmed(int monitor) {
        Pairs out;
        for (const QJsonValue& value : m_client.call("getMessages", {{"monitorID", monitor}}).toArray()) {
            const QJsonObject m = value.toObject();
            EXPECT_EQ(m.value("timeStamp").toString(), kPduTime);
            EXPECT_FALSE(m.value("isFlash").toBool());
            EXPECT_TRUE(m.value("recipient").toString().isEmpty());
            out.emplace_back(m.value("sender").toString().toStdString(), m.value("text").toString().toStdString());
        }
        return out;
    }

    int log_count(const std::string& needle) {
        const std::string text = log();
        int count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
        return count;
    }

    bool run_send_utility(const std::string& recipient, const std::string& text) {
        QProcess send;
        send.start(QString::fromStdString(dovrel_executable()),
                   {"-MODE=SEND", "-service", "nt", "-via", "COM" + QString::number(kPort) + ":",
                    QString::fromStdString(recipient), QString::fromStdString(text)});
        return send.waitForFinished(10000) && send.exitCode() == 0;
    }

    ZeepSession m_client;
};

TEST_F(SystemSoapModem, ZeepSendsToTwoRecipientsAndReadsEachIncomingSmsOnce) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    // The modem's readiness travels to the web thread after the log line that SetUp waited for.
    EXPECT_TRUE(wait_for([&] { return statistics().modem_ready; }, 10000));
    EXPECT_EQ(statistics(), (Statistics{0, 0, 0, true}));
    const int monitor = m_client.call("createMessageMonitor").toInt();
    EXPECT_EQ(monitor, 1);

    // One Message holds one recipient: two calls, two identifiers.
    const int first = send("+4755555501", "to the first recipient");
    const int second = send("+4755555502", "to the second recipient");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(wait_for([&] { return is_sent(first) && is_sent(second); }, 30000));

    // One SMS stored in the SIM and announced, one UCS2 SMS delivered directly.
    deliver(deliver_pdu(kSender, "hello over SOAP", false));
    const std::string greek = deliver_pdu(kOther, "Γειά σου κόσμε", true);
    control("inject +CMT: ," + std::to_string(gsm::test::tpdu_length(greek)) + "|" + greek);
    const Pairs incoming{{"+" + kSender, "hello over SOAP"}, {"+" + kOther, "Γειά σου κόσμε"}};
    Pairs seen;
    EXPECT_TRUE(wait_for([&] { return (seen = unconfirmed(monitor)).size() >= 2; }, 30000));
    EXPECT_EQ(sorted(seen), sorted(incoming));
    // Until confirmed the same messages come again; confirmed, they are gone for this monitor.
    EXPECT_EQ(sorted(unconfirmed(monitor)), sorted(incoming));
    EXPECT_TRUE(m_client.call("confirmMessages", {{"monitorID", monitor}, {"messageCount", 2}}).toBool());

    account_for(incoming, {{"+4755555501", "to the first recipient"},
                           {"+4755555502", "to the second recipient"},
                           {"+" + kSender, "Got: hello over SOAP"},
                           {"+" + kOther, "Got: Γειά σου κόσμε"}});
    EXPECT_EQ(unconfirmed(monitor), Pairs{}) << "an incoming message reached the client twice";
    EXPECT_EQ(log_count("Seeing "), 2) << log();
    // Two in; two SOAP messages and the rules' two answers out; nothing left waiting.
    EXPECT_EQ(statistics(), (Statistics{2, 4, 0, true}));
    EXPECT_TRUE(m_client.call("deleteMessageMonitor", {{"monitorID", monitor}}).toBool());
}

// Guards the text of a received SMS on its way to a SOAP client: a CR reached zeep as LF (every XML
// parser reads a literal CR so), and a character XML 1.0 cannot carry must not break the reply.
TEST_F(SystemSoapModem, LineEndsAndCharactersXmlCannotCarryReachZeepAsDocumented) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    const int monitor = m_client.call("createMessageMonitor").toInt();
    const std::string text = "one\r\ntwo\rthree\nfour\x01" "five\xEF\xBF\xBF" "six";
    deliver(deliver_pdu(kSender, text, true));
    Pairs seen;
    EXPECT_TRUE(wait_for([&] { return !(seen = unconfirmed(monitor)).empty(); }, 30000));
    EXPECT_EQ(seen, (Pairs{{"+" + kSender, "one\r\ntwo\rthree\nfour\uFFFD" "five\uFFFD" "six"}}));
    EXPECT_TRUE(m_client.call("confirmMessages", {{"monitorID", monitor}, {"messageCount", 1}}).toBool());
    // The rules store the text and answer with it as it came; the modem takes what XML could not carry.
    account_for({{"+" + kSender, text}}, {{"+" + kSender, "Got: " + text}});
}

TEST_F(SystemSoapModem, ModemSilentAndBackHandlesWhatCameMeanwhileOnce) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    control("silence on");
    // Two SMS reach the SIM while the modem answers nothing (a silent modem announces nothing either).
    control("store SM " + deliver_pdu(kSender, "arrived while silent", false));
    control("store SM " + deliver_pdu(kOther, "Σιωπή", true));
    // Messages to send: the send utility's spool file and two of a SOAP client's. The first wakes
    // the loop, whose check of the modem then times out. (All come before the wait for the reopen
    // begins: a wake-up during that wait would reopen the port at once, into the silence.)
    ASSERT_TRUE(run_send_utility("+4766666601", "queued while silent"));
    const int id = send("+4766666602", "SOAP while silent");
    const int withdrawn = send("+4766666603", "withdrawn while silent");
    ASSERT_TRUE(log_has("Will be reopened in 15 sec...", 30000)) << log();
    EXPECT_GT(log_count("Forcefully closing channel..."), 0);
    // The third message, withdrawn while it waits, never reaches the modem.
    EXPECT_TRUE(wait_for([&] { return statistics().queued == 3; }, 15000)) << statistics();
    EXPECT_TRUE(m_client.call("cancelQueuedMessage", {{"queuedMessageId", withdrawn}}).toBool());
    EXPECT_TRUE(wait_for([&] { return statistics().queued == 2; }, 15000)) << statistics();
    EXPECT_FALSE(statistics().modem_ready);
    EXPECT_FALSE(is_sent(id));
    EXPECT_EQ(sent(), Pairs{});

    // The modem answers again: no new configuration, no restart.
    control("silence off");
    const std::string ready = "ModemSim (SIM-1) on " + device;
    ASSERT_TRUE(wait_for([&] { return log_count(ready) == 2; }, 60000)) << log();
    account_for({{"+" + kSender, "arrived while silent"}, {"+" + kOther, "Σιωπή"}},
                {{"+4766666601", "queued while silent"},
                 {"+4766666602", "SOAP while silent"},
                 {"+" + kSender, "Got: arrived while silent"},
                 {"+" + kOther, "Got: Σιωπή"}});
    EXPECT_TRUE(is_sent(id));
    EXPECT_TRUE(fs::is_empty(paths.spool_dir)) << "the spool file stays behind";
    // The withdrawn message was handed to the modem thread too: it counts as outgoing.
    EXPECT_EQ(statistics(), (Statistics{2, 5, 0, true}));
    EXPECT_EQ(log_count("Will be reopened in 15 sec..."), 1) << log();
}

// Guards the identifiers of SOAP messages that a kill left queued: the restart recovers the messages
// from the journal and sends them, and each client identifier must still reach its own message: the
// cancel withdraws that very message, the status query follows the others until they are sent, and a
// client after the restart gets an identifier of its own.
TEST_F(SystemSoapModem, IdentifiersOfMessagesRecoveredAfterAKillStillAnswerForThem) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    control("silence on");  // the modem cannot send yet: client A's messages stay queued
    const int first = send("+4788888801", "recovered and sent");
    const int withdrawn = send("+4788888802", "recovered and withdrawn");
    const int third = send("+4788888803", "recovered and sent too");
    // The modem gave up on the first send: all three wait, in the journal too.
    ASSERT_TRUE(log_has("Will be reopened in 15 sec...", 30000)) << log();

    signal_service(SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    // The new web server binds another free port: only its own log names it.
    forget_web_port();
    start_service();
    ASSERT_TRUE(log_has("Recovered outgoing message from the journal: to +4788888803")) << log();
    int port = 0;
    ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
    ZeepSession a;
    ASSERT_TRUE(a.start(port));
    auto queued = [&] { return a.call("getStatistics").toObject().value("outgoingQueuedMessageCount").toInt(); };
    auto sent_by_id = [&](int id) { return a.call("isQueuedMessageSent", {{"queuedMessageId", id}}).toBool(); };
    // The recovered messages wait again; once the modem is up, the first may be on its way to it,
    // and the count leaves a send in progress out.
    EXPECT_TRUE(wait_for([&] { return queued() >= 2; }, 15000));
    EXPECT_FALSE(sent_by_id(first));
    EXPECT_FALSE(sent_by_id(third));
    // Whether the cancel reached the recovered message itself shows at the end: it is never sent.
    EXPECT_TRUE(a.call("cancelQueuedMessage", {{"queuedMessageId", withdrawn}}).toBool());
    EXPECT_FALSE(a.call("cancelQueuedMessage", {{"queuedMessageId", withdrawn}}).toBool());

    // Client B after the restart: an identifier that none of A's messages had.
    const QJsonObject message{{"text", "from B after the restart"}, {"isFlash", false}, {"recipient", "+4788888804"},
                              {"sender", ""},
                              {"smsc", ""},
                              {"timeStamp", ""}};
    const int from_b = a.call("sendMessage", {{"message", message}}).toInt();
    EXPECT_GT(from_b, third);

    control("silence off");
    EXPECT_TRUE(wait_for([&] { return sent_by_id(first) && sent_by_id(third) && sent_by_id(from_b); }, 90000))
        << log();
    EXPECT_FALSE(sent_by_id(withdrawn));
    EXPECT_FALSE(a.call("cancelQueuedMessage", {{"queuedMessageId", first}}).toBool()) << "already sent";
    EXPECT_EQ(sorted(sent()), sorted({{"+4788888801", "recovered and sent"},
                                      {"+4788888803", "recovered and sent too"},
                                      {"+4788888804", "from B after the restart"}}));
}

// Guards the session's figures across a restart of the web server: after a change of the SOAP page
// and a re-read, the counters the main thread only passed on came back as 0, while the queue count
// (which it kept) stayed.
TEST_F(SystemSoapModem, EveryFigureOutlivesARestartOfTheWebServer) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    const int id = send("+4755555501", "before the restart");
    deliver(deliver_pdu(kSender, "counted before the restart", false));
    // One in; the SOAP message and the rules' answer out.
    const Statistics before{1, 2, 0, true};
    EXPECT_TRUE(wait_for([&] { return statistics() == before && is_sent(id); }, 30000)) << statistics();

    forget_web_port();
    const std::string page = "enable 1 port " + std::to_string(free_loopback_port()) + " bind 127.0.0.1";
    ASSERT_TRUE(registry.write(platform::Hive::local_machine, platform::port_key(kPort), "Plugin.w50soap", page).ok());
    signal_service(SIGHUP);
    int port = 0;
    ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 15000)) << log();
    ZeepSession after;
    ASSERT_TRUE(after.start(port));
    // The re-read also closes the modem's port for a while ("Will be reopened in 15 sec"), so whether
    // the modem is ready is a matter of the moment; the counters are what the session keeps.
    const Statistics kept = statistics_of(after);
    EXPECT_EQ((Statistics{kept.incoming, kept.outgoing, kept.queued, before.modem_ready}), before) << kept;
}

// A damaged identifier file and how the port's earlier run ended.
struct DamagedIds {
    const char* name;
    const char* content;      // written into <spool base>.soapids before the next start
    bool killed_with_queued;  // killed while its messages waited: they stay in the outgoing journal
};

void PrintTo(const DamagedIds& row, std::ostream* out) { *out << row.name; }

class SystemSoapDamagedIds : public SystemSoapModem, public testing::WithParamInterface<DamagedIds> {};

// Guards against identifiers issued again after a restart: with 0 in the identifier file, the next
// start gave 1 and 2 again, identifiers that the earlier run had issued. A value that cannot be right
// (0, or below what the outgoing journal still holds) is refused as a damaged one is.
TEST_P(SystemSoapDamagedIds, TheNextStartIssuesNoIdentifierAgain) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    if (GetParam().killed_with_queued) control("silence on");
    EXPECT_EQ(send("+4788888801", "first of the earlier run"), 1);
    EXPECT_EQ(send("+4788888802", "second of the earlier run"), 2);
    if (GetParam().killed_with_queued) {
        ASSERT_TRUE(log_has("Will be reopened in 15 sec...", 30000)) << log();
        signal_service(SIGKILL);
        ASSERT_TRUE(service.waitForFinished(10000));
    } else {
        EXPECT_TRUE(wait_for([&] { return is_sent(1) && is_sent(2); }, 30000));
        stop_service();
    }
    std::ofstream(paths.spool_base + ".soapids", std::ios::trunc) << GetParam().content;
    forget_web_port();
    start_service();
    if (GetParam().killed_with_queued) {
        ASSERT_TRUE(log_has("Recovered outgoing message from the journal: to +4788888802")) << log();
    }
    int port = 0;
    ASSERT_TRUE(wait_for([&] { return (port = web_port()) > 0; }, 10000));
    ZeepSession after;
    ASSERT_TRUE(after.start(port));
    const QJsonObject answer = after.answer_to("sendMessage", {{"message", message_to("+4788888803", "after")}});
    EXPECT_NE(answer.value("fault").toString().toStdString().find("message identifiers cannot be kept"),
              std::string::npos)
        << QJsonDocument(answer).toJson().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SystemSoapDamagedIds,
    testing::Values(DamagedIds{"ZeroAfterAStop", "0\n", false},
                    DamagedIds{"BelowTheJournalAfterAKill", "1\n", true}),
    [](const testing::TestParamInfo<DamagedIds>& info) { return std::string(info.param.name); });

class SystemSoapDoors : public SystemSoapModem {
protected:
    void configure(const std::string& key) override { m_smtp_port = enable_smtp_server(key); }
    int m_smtp_port = 0;
};

// Guards the waiting limit at the SOAP door: forty sendMessage calls of 30,000 characters (about 196
// parts each) from one client all got identifiers within 0.1 s and 1.2 MB of journal, and a mail with
// one recipient right after got 452. SOAP counts against the limit the mail server keeps: past it the
// call ends in a fault and nothing is kept or queued.
TEST_F(SystemSoapDoors, LongSoapMessagesStopAtTheWaitingLimitAndLeaveRoomForMail) {
    ASSERT_GT(m_smtp_port, 0);
    ASSERT_NO_FATAL_FAILURE(open_client());
    const QJsonObject long_message = message_to("+4755555599", std::string(30000, 'x'));
    int taken = 0;
    std::vector<std::string> faults;
    for (int i = 0; i < 40; ++i) {
        const QJsonObject answer = m_client.answer_to("sendMessage", {{"message", long_message}});
        if (answer.contains("result")) {
            ++taken;
        } else {
            faults.push_back(answer.value("fault").toString().toStdString());
        }
    }
    // Five fill the 1,000 parts; one more may pass while the modem has one of them in hand.
    EXPECT_GE(taken, 5);
    EXPECT_LE(taken, 7);
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().find("too many messages waiting to be sent"), std::string::npos) << faults.front();
    std::size_t kept = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(journal_folder_path(paths.spool_base, "outgoing"), error)) {
        kept += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_LE(kept, static_cast<std::size_t>(taken)) << "a refused message was kept in the journal";
    EXPECT_TRUE(send_mail(m_smtp_port, "4790000001@sms", "a mail behind the SOAP messages"));
    if (verbose()) {
        std::fprintf(stderr, "%d of 40 taken, %zu refused, %zu journal records; first fault: %s\n", taken,
                     faults.size(), kept, faults.front().c_str());
    }
}

// A modem that falls silent in the middle of a send and answers again: the try times out, is logged,
// and the next try goes out. A send is not a reason to reopen the port.
class SystemSoapModemMidSend : public SystemSoapModem {
protected:
    // `modem` is what the simulator is told before the send; `taken` the line of its record that
    // shows how far the send got before the silence; `copies` how often the message reaches the
    // network in the end.
    void silent_in_the_middle_of_a_send(const std::string& modem, const std::string& taken, int copies) {
        ASSERT_NO_FATAL_FAILURE(open_client());
        control(modem);
        const int id = send("+4777777701", "answer lost");
        ASSERT_TRUE(wait_for([&] {
            for (const auto& line : control("dump")) {
                if (line.rfind(taken, 0) == 0) return true;
            }
            return false;
        }, 20000));
        // What the modem owed never comes; from now on it answers again.
        control("silence off");
        // An SMS announced while the send waits is not lost.
        deliver(deliver_pdu(kSender, "during the send", false));
        EXPECT_FALSE(is_sent(id));
        ASSERT_TRUE(log_has("<COMM-ERROR> Send Failed: TIMEOUT ERROR", 45000)) << log();
        Pairs out{{"+" + kSender, "Got: during the send"}};
        out.insert(out.end(), copies, {"+4777777701", "answer lost"});
        account_for({{"+" + kSender, "during the send"}}, out);
        EXPECT_TRUE(is_sent(id));
        EXPECT_EQ(log_count("Forcefully closing channel..."), 0) << log();
    }
};

TEST_F(SystemSoapModemMidSend, PromptNeverComesAndTheRetrySendsItOnce) {
    // The modem waits for the PDU without showing its prompt: the time-out cancels the entry (ESC)
    // before the next try, which would otherwise be taken as PDU text.
    silent_in_the_middle_of_a_send("reply 1 AT+CMGS= -", "AT+CMGS=", 1);
    const auto record = control("dump");
    EXPECT_NE(std::find(record.begin(), record.end(), "<ESC>"), record.end()) << "the PDU entry was never cancelled";
}

TEST_F(SystemSoapModemMidSend, FinalResultNeverComesAfterSendingAndTheRetrySendsItAgain) {
    // The modem sends the PDU and falls silent before its "OK". The service cannot tell this from a
    // PDU the modem dropped: the retry that the send sequence prescribes sends a second copy, after
    // the time-out in the log.
    silent_in_the_middle_of_a_send("silence after-send 1", "<PDU> ", 2);
}

} // namespace
} // namespace dovrel::test
