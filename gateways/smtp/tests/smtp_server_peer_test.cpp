// The server against real clients on loopback: swaks and Python's smtplib.

#include "gateways/smtp/smtp_server.h"
#include "gateways/smtp/tests/smtp_clients.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace smtp_server_peer_test {

using namespace dovrel;
using namespace dovrel::smtp;
using namespace dovrel::smtp::test;

namespace {

struct LogLine {
    std::string topic;
    std::string text;
};

class SmtpServerPeer : public testing::Test {
protected:
    void SetUp() override {
        // Both callbacks only record what the server hands out: log calls go to logged and pushed
        // requests go to pushed, so the tests read the server's effects from these vectors.
        server = std::make_unique<SmtpServer>(
            [this](const std::string& topic, const std::string& text) { logged.push_back({topic, text}); },
            [this](OutgoingRequest request) { pushed.push_back(std::move(request)); });
        SmtpSettings settings;
        // Port 0 lets the system pick a free port, and server_port() reads back the one actually
        // bound, so each test gets its own listener.
        settings.port = 0;
        // The 64 KiB cap is what the oversize tests exceed: swaks sends about 80 KiB and the
        // smtplib "big" mail declares more.
        settings.limits.max_message_bytes = 64 * 1024;
        ASSERT_TRUE(server->start(settings).ok());
        port = server->server_port();
        ASSERT_NE(port, 0);
    }

    // Recipients in push order, so a comparison checks both which numbers were accepted and their
    // order.
    std::vector<std::string> recipients() const {
        std::vector<std::string> result;
        for (const auto& request : pushed) {
            result.push_back(request.recipient);
        }
        return result;
    }

    // Runs the Python client against this server and expects it to finish with exit code 0,
    // printing its output otherwise. Its output is parsed as a JSON object. Output that is not
    // JSON yields an empty object, which contains no "error" key.
    QJsonObject smtplib(const QString& kind, const QString& text, const QStringList& to) {
        ClientRun run = run_smtplib(port, kind, text, to);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
        return QJsonDocument::fromJson(run.output).object();
    }

    std::unique_ptr<SmtpServer> server;
    quint16 port = 0;
    std::vector<OutgoingRequest> pushed;
    std::vector<LogLine> logged;
};

// The middle recipient has a non-numeric local part and is refused with 553. The other two are
// accepted, so the message is still accepted for them.
TEST_F(SmtpServerPeer, SwaksPipelinedRecipientsOneRefused) {
    ClientRun run = run_swaks(port, {"--pipeline", "--to", "9912345@gw.example,john@gw.example,9967890@gw.example",
                                     "--body", "Meeting at 10\n\n\n"});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    const std::string transcript = run.output.toStdString();
    EXPECT_NE(transcript.find("250-PIPELINING"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("553 Requested action not taken: mailbox name not allowed"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("250 Message accepted for delivery"), std::string::npos) << transcript;

    // Each accepted recipient reaches the push function once, with the trailing blank lines gone.
    EXPECT_EQ(recipients(), (std::vector<std::string>{"+9912345", "+9967890"}));
    for (const auto& request : pushed) {
        EXPECT_EQ(request.text, "Meeting at 10");
        EXPECT_FALSE(request.alert);
        EXPECT_FALSE(request.dbid || request.filename);
        // Only the server's own target, so it learns when the message has left the queue.
        EXPECT_EQ(request.callback, (ConfirmTarget{kSmtpConfirmKind, ""}));
    }
    // Exactly one log line per accepted recipient, in order, each naming the prefixed number and
    // the text. The refused recipient leaves no log line.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].topic, "SMTP-SERVER");
    EXPECT_EQ(logged[0].text, "To +9912345: Meeting at 10");
    EXPECT_EQ(logged[1].text, "To +9967890: Meeting at 10");
}

// The client dot-stuffs lines that begin with "." on the wire, and the server must strip exactly
// one leading dot per line. That includes the lone "." line, which would otherwise end the data
// early.
TEST_F(SmtpServerPeer, SwaksDotStuffedLinesArriveIntact) {
    ClientRun run = run_swaks(port, {"--to", "0123@gw.example", "--body", "first\n.\n.second\n..third"});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    ASSERT_EQ(pushed.size(), 1u) << run.output.toStdString();
    EXPECT_EQ(pushed[0].recipient, "+0123");
    EXPECT_EQ(pushed[0].text, "first\n.\n.second\n..third");
}

TEST_F(SmtpServerPeer, SwaksOversizeMailRefusedAfterData) {
    // swaks sends no SIZE parameter, so the cap is met while the data streams in.
    QByteArray body;
    // Each line is 71 bytes (70 digits plus a newline). The loop stops at 1154 lines, 81934 bytes,
    // well above the 65536-byte cap.
    while (body.size() < 80 * 1024) {
        body += "0123456789012345678901234567890123456789012345678901234567890123456789\n";
    }
    ClientRun run = run_swaks(port, {"--to", "5551234@gw.example", "--body", QString::fromLatin1(body)});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_NE(run.output.indexOf("552 Message size exceeds fixed maximum message size"), -1) << run.output.toStdString();
    // The refusal comes after the data, and no recipient is pushed even though RCPT was accepted.
    EXPECT_TRUE(pushed.empty());
}

// A recipient that already starts with "+" is kept as it is. A bare number gets the default "+"
// prefix even when it begins with 0.
TEST_F(SmtpServerPeer, SmtplibInternationalNumberGetsNoSecondPrefix) {
    QJsonObject outcome = smtplib("plain", "Hi", {"+4915112345678@gw.example", "017612345@gw.example"});
    EXPECT_FALSE(outcome.contains("error"));
    EXPECT_EQ(recipients(), (std::vector<std::string>{"+4915112345678", "+017612345"}));
}

// One row of the MIME table: kind selects how the Python script shapes the mail, and name becomes
// the test name.
struct MimeCase {
    const char* name;
    const char* kind;
    const char* text;      // what send_mail.py builds the mail from
    const char* expected;  // the SMS text
};

// Every non-ASCII character here is in Latin-1, so the Latin-1 rows can encode it. The literal is
// read back with fromUtf8 and serves as both the input and the expected SMS text.
constexpr const char* latin1_text =
    "Gr\u00fc\u00dfe aus der Stra\u00dfe 5 \u00e0 droite, \u00fcber den Flu\u00df bis zur Br\u00fccke: \u00a3 12";

class SmtplibMime : public SmtpServerPeer, public testing::WithParamInterface<MimeCase> {};

// Each row mails one numeric recipient. Rows: alternative mails yield the plain part, a
// single-part HTML body is sent as raw markup, and quoted-printable or base64 Latin-1 parts arrive
// decoded.
TEST_P(SmtplibMime, SendsTheDecodedTextPart) {
    const MimeCase& c = GetParam();
    QJsonObject outcome = smtplib(c.kind, QString::fromUtf8(c.text), {"4711@gw.example"});
    EXPECT_FALSE(outcome.contains("error")) << QJsonDocument(outcome).toJson().toStdString();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].recipient, "+4711");
    EXPECT_EQ(pushed[0].text, c.expected);
}

// Mails as Python's email package builds them.
INSTANTIATE_TEST_SUITE_P(
    Rows, SmtplibMime,
    testing::Values(MimeCase{"Alternative", "alternative", "Plain part wins", "Plain part wins"},
                    MimeCase{"SinglePartHtml", "html", "bold", "<p>bold</p>"},
                    // Long enough for soft line breaks in the quoted-printable form and two base64 lines.
                    MimeCase{"QuotedPrintableLatin1", "qp-latin1", latin1_text, latin1_text},
                    MimeCase{"Base64Latin1", "base64-latin1", latin1_text, latin1_text}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a single-part HTML mail, a multipart mail with no text/plain part is refused as a whole
// with 554. The script reports the failure as an "error" array of code and text.
TEST_F(SmtpServerPeer, SmtplibHtmlOnlyMultipartGets554) {
    QJsonObject outcome = smtplib("html-multipart", "no plain text here", {"4711@gw.example"});
    ASSERT_TRUE(outcome.contains("error"));
    EXPECT_EQ(outcome["error"].toArray().at(0).toInt(), 554);
    EXPECT_EQ(outcome["error"].toArray().at(1).toString(), "Transaction failed: No text/plain part for SMS delivery");
    EXPECT_TRUE(pushed.empty());
}

// The size is declared up front here, so the 552 refusal comes at MAIL, before any data is sent.
TEST_F(SmtpServerPeer, SmtplibDeclaredOversizeRefusedAtMail) {
    QJsonObject outcome = smtplib("big", "filler text", {"4711@gw.example"});
    ASSERT_TRUE(outcome.contains("error"));
    EXPECT_EQ(outcome["error"].toArray().at(0).toInt(), 552);
    EXPECT_TRUE(pushed.empty());
}

// When every recipient is refused, the script reports each refused address with its code under
// "refused" instead of "error".
TEST_F(SmtpServerPeer, SmtplibAllRecipientsRefused) {
    QJsonObject outcome = smtplib("plain", "x", {"john@gw.example"});
    EXPECT_EQ(outcome["refused"].toObject()["john@gw.example"].toArray().at(0).toInt(), 553);
    EXPECT_TRUE(pushed.empty());
}

// start() is called again on the fixture's server with a 200 ms idle limit. The client then
// connects to the port that start reports.
TEST_F(SmtpServerPeer, IdleClientIsDropped) {
    SmtpSettings settings;
    settings.port = 0;
    settings.limits.idle_timeout = std::chrono::milliseconds(200);
    ASSERT_TRUE(server->start(settings).ok());
    QSignalSpy ended(server.get(), &SmtpServer::session_finished);
    QTcpSocket client;
    QSignalSpy gone(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, server->server_port());
    // The client never sends anything, so the server drops it after the idle limit with a 421
    // reply. The 10 s wait only bounds a failing run.
    ASSERT_TRUE(gone.wait(10000));
    EXPECT_TRUE(client.readAll().contains("421 "));
    // The server forgets the session once its socket is closed.
    ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
    EXPECT_EQ(server->session_count(), 0);
}

// A client that connects from a loopback address and sends one byte every 50 ms, as a slow client
// that keeps its session alive would.
class TricklingClient {
public:
    // Binding first fixes the source address, so one test can pose as several hosts on 127.0.0.x.
    // The timer writes one "N" every 50 ms, and every reply accumulates in received.
    TricklingClient(const char* from, quint16 port) {
        m_socket.bind(QHostAddress(QString::fromLatin1(from)));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { received += m_socket.readAll(); });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_socket.write("N"); });
        m_timer.start(50);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return m_socket; }
    QByteArray received;

private:
    QTcpSocket m_socket;
    QTimer m_timer;
};

// Guards against a session that never ends while its client keeps sending: each byte restarted the
// idle timer, so a client trickling bytes held its session for as long as it liked.
TEST_F(SmtpServerPeer, TricklingClientIsDroppedAtTheSessionDeadline) {
    SmtpSettings settings;
    settings.port = 0;
    // At one byte every 50 ms, the idle limit keeps being reset, so only the 500 ms session
    // deadline can end this session.
    settings.limits.session_deadline = std::chrono::milliseconds(500);
    ASSERT_TRUE(server->start(settings).ok());
    TricklingClient client("127.0.0.1", server->server_port());
    QSignalSpy gone(&client.socket(), &QTcpSocket::disconnected);
    ASSERT_TRUE(gone.wait(20000));
    // Bytes that arrived together with the disconnect may not have passed through readyRead, so
    // the rest is read before the check.
    client.received += client.socket().readAll();
    EXPECT_TRUE(client.received.contains(" Session time limit reached, closing transmission channel\r\n"))
        << client.received.toStdString();
}

// Guards against trickling clients keeping well-behaved ones out: twenty of them held every session,
// and every newcomer got "421" for as long as they went on. The oldest session gives way to a newcomer,
// the oldest of the newcomer's own address when that address has taken its share.
struct GiveWayCase {
    // One eviction scenario: tricklers are connected in list order, and gives_way names the single
    // one expected to receive "Too many connections".
    const char* name;
    std::vector<const char*> tricklers;  // source addresses, oldest first
    int max_sessions;
    int per_address;
    int gives_way;  // index of the trickler told to go
};

class SmtpGiveWay : public SmtpServerPeer, public testing::WithParamInterface<GiveWayCase> {};

TEST_P(SmtpGiveWay, NewcomerIsServed) {
    const GiveWayCase& row = GetParam();
    SmtpSettings settings;
    settings.port = 0;
    settings.limits.max_sessions = row.max_sessions;
    settings.limits.max_sessions_per_address = row.per_address;
    settings.limits.yield_after = std::chrono::milliseconds(0);
    ASSERT_TRUE(server->start(settings).ok());
    port = server->server_port();
    std::vector<std::unique_ptr<TricklingClient>> tricklers;
    // Tricklers are started one by one, waiting each time until the server counts the new session.
    // The wait polls every 10 ms and gives up after 10 s, when the assertion reports the session
    // that never registered.
    for (const char* from : row.tricklers) {
        tricklers.push_back(std::make_unique<TricklingClient>(from, port));
        // One at a time, so that their order is the order of age.
        const int expected = static_cast<int>(tricklers.size());
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (server->session_count() >= expected) loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(server->session_count(), expected);
    }
    // The newcomer must be served in full despite the sessions being taken. The rows come out as
    // listed only if it connects from 127.0.0.1.
    QJsonObject outcome = smtplib("plain", "let in", {"4711@gw.example"});
    EXPECT_FALSE(outcome.contains("error")) << QJsonDocument(outcome).toJson().toStdString();
    EXPECT_EQ(recipients(), (std::vector<std::string>{"+4711"}));
    // Only the trickler at gives_way is told to go, and every other one keeps its session.
    for (std::size_t i = 0; i < tricklers.size(); ++i) {
        tricklers[i]->received += tricklers[i]->socket().readAll();
        EXPECT_EQ(tricklers[i]->received.contains(" Too many connections, closing transmission channel\r\n"),
                  static_cast<int>(i) == row.gives_way)
            << i << ": " << tricklers[i]->received.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SmtpGiveWay, testing::Values(
    GiveWayCase{"every_session_taken", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, 3, 5, 0},
    GiveWayCase{"own_address_share_taken", {"127.0.0.1", "127.0.0.2", "127.0.0.1"}, 20, 2, 0},
    GiveWayCase{"oldest_of_the_own_address", {"127.0.0.2", "127.0.0.1", "127.0.0.1"}, 20, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpServerPeer, FloodOfPipelinedCommandsIsAnsweredInFull) {
    // Guards the pause and resume of reading while unsent replies pile up: a stall shows as a timeout.
    constexpr int count = 200000;
    // 200000 six-byte NOOPs, 1.2 MB, are written at once with QUIT last. Replies therefore pile up
    // far faster than one command per round trip.
    QByteArray commands;
    for (int i = 0; i < count; ++i) {
        commands += "NOOP\r\n";
    }
    commands += "QUIT\r\n";
    QTcpSocket client;
    QByteArray replies;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { replies += client.readAll(); });
    QSignalSpy gone(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, port);
    client.write(commands);
    ASSERT_TRUE(gone.wait(60000));
    replies += client.readAll();
    // One "250 OK" per NOOP shows that no command was lost while reading was paused. The closing
    // reply comes last.
    EXPECT_EQ(replies.count("250 OK\r\n"), count);
    EXPECT_TRUE(replies.endsWith("Service closing transmission channel\r\n"));
}

// Starting, stopping and restarting from the port's settings dictionary.
class SmtpServerLifecycle : public testing::Test {
protected:
    // A member server that is never started by construction: each test starts it through setup()
    // with a settings dictionary keyed by page name.
    SmtpServer server{[this](const std::string& topic, const std::string& text) { logged.push_back({topic, text}); },
                      [this](OutgoingRequest request) { pushed.push_back(std::move(request)); }};
    std::vector<LogLine> logged;
    std::vector<OutgoingRequest> pushed;
};

// Only the "x00smtp" page counts. Another page, or enable 0, leaves the server stopped without
// error, and a non-boolean enable is an error.
TEST_F(SmtpServerLifecycle, StartsOnlyWhenThePageEnablesIt) {
    EXPECT_TRUE(server.setup({{"w50soap", "enable 1"}}).ok());
    EXPECT_FALSE(server.is_listening());
    EXPECT_TRUE(server.setup({{"x00smtp", "enable 0 port 0"}}).ok());
    EXPECT_FALSE(server.is_listening());
    EXPECT_EQ(server.setup({{"x00smtp", "enable maybe"}}).error(), "expected boolean value but got \"maybe\"");

    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0"}}).ok());
    ASSERT_TRUE(server.is_listening());
    // localonly absent: loopback only and no warning.
    EXPECT_TRUE(logged.empty());
    // A loopback connection succeeding shows the listener really accepts connections.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server.server_port());
    EXPECT_TRUE(probe.waitForConnected(5000));
}

// With localonly 0, starting logs exactly one warning under "SMTP-GATE" that names the bound port.
TEST_F(SmtpServerLifecycle, AllInterfacesWarnAtStart) {
    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0 localonly 0"}}).ok());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].topic, "SMTP-GATE");
    EXPECT_EQ(logged[0].text, "Listening on all interfaces: anyone who can reach port " +
                                  std::to_string(server.server_port()) + " can send SMS through this service");
}

// Whether a connection to this address and port is taken.
bool reachable(const QString& address, quint16 port) {
    // The loop ends at the first of connected, an error such as refusal, or 5 s. The result is
    // whether the socket ended up connected.
    QTcpSocket probe;
    QEventLoop loop;
    QObject::connect(&probe, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&probe, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    probe.connectToHost(QHostAddress(address), port);
    loop.exec();
    return probe.state() == QAbstractSocket::ConnectedState;
}

TEST_F(SmtpServerLifecycle, LocalOnlyRefusesOtherAddresses) {
    // 127.0.0.2 stands in for another host: it is loopback, but not the address a local-only server binds.
    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0 localonly 1"}}).ok());
    EXPECT_TRUE(reachable("127.0.0.1", server.server_port()));
    EXPECT_FALSE(reachable("127.0.0.2", server.server_port()));
    // The server is stopped and set up again with localonly 0. After that, the second loopback
    // address connects.
    server.stop();
    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0 localonly 0"}}).ok());
    EXPECT_TRUE(reachable("127.0.0.2", server.server_port()));
}

TEST_F(SmtpServerLifecycle, PortInUseIsAnErrorAndStopClosesTheListener) {
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    auto started = server.setup({{"x00smtp", "enable 1 localonly 1 port " + std::to_string(occupant.serverPort())}});
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("Cannot listen on 127.0.0.1 port " + std::to_string(occupant.serverPort())), std::string::npos);
    EXPECT_FALSE(server.is_listening());

    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0"}}).ok());
    const quint16 port = server.server_port();
    server.stop();
    EXPECT_FALSE(server.is_listening());
    QTcpSocket probe;
    QSignalSpy failed(&probe, &QTcpSocket::errorOccurred);
    probe.connectToHost(QHostAddress::LocalHost, port);
    // ConnectionRefusedError, rather than a time-out, shows that nothing listens on the old port
    // after stop().
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(probe.error(), QAbstractSocket::ConnectionRefusedError);
}

// After a stop, the second setup's "0049" replaces the first prefix. It is prepended as given,
// with no "+": "0049" + "1511234".
TEST_F(SmtpServerLifecycle, RestartTakesTheNewPrefix) {
    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0 prefix +49"}}).ok());
    server.stop();
    ASSERT_TRUE(server.setup({{"x00smtp", "enable 1 port 0 prefix 0049"}}).ok());
    ClientRun run = run_swaks(server.server_port(), {"--to", "1511234@gw.example", "--body", "x"});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(pushed.size(), 1u) << run.output.toStdString();
    EXPECT_EQ(pushed[0].recipient, "00491511234");
}

} // namespace

} // namespace smtp_server_peer_test
