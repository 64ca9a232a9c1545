// The gateway against a capture server on loopback: the bytes on the wire, their decoding by an
// independent decoder (Python's urllib.parse), the confirmation and the log.
#include "gateways/http/http_sms_gateway.h"
#include "testsupport/capture_server.h"
#include "testsupport/wait_until.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace dovrel::gateways {
namespace {

using Fields = test::FormFields;
using test::CaptureServer;

// The braces group "p w&d" as one Tcl value, so the password contains both a space and "&".
service::PortConfiguration gateway_config() {
    service::PortConfiguration config;
    config.port = "COM1";
    config.pages.emplace_back("x0ccgw", "use 1 user joe passwd {p w&d} apiid 3456 from +99123");
    return config;
}

class HttpGatewayPeerTest : public ::testing::Test {
protected:
    // One server for the whole suite: starting Python costs more than the tests themselves.
    static void SetUpTestSuite() {
        // A proxy of the machine running the tests must not stand between us and loopback.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        // Proxy variables are cleared before the server starts and before any gateway reads them.
        s_server = new CaptureServer;
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        // A port of 0 means the capture server failed to start, and every test stops here.
        ASSERT_GT(m_server.port(), 0) << "capture server did not start";
        m_server.clear();
    }

    // The mode becomes part of the address path, and it selects how the capture server answers.
    std::unique_ptr<HttpSmsGateway> make_gateway(const char* mode, int timeout_ms = 10000) {
        HttpGatewayOptions options;
        options.address = m_server.address(mode);
        options.timeout_ms = timeout_ms;
        auto gateway = std::make_unique<HttpSmsGateway>(
            [this](const std::string& topic, const std::string& text) { m_log.push_back(topic + " " + text); }, options);
        EXPECT_TRUE(gateway->wants(gateway_config()));
        return gateway;
    }

    // Sends and waits for the confirmation.
    std::optional<SendStatus> send(HttpSmsGateway& gateway, const OutgoingRequest& request) {
        std::optional<SendStatus> status;
        gateway.send(request, [&](SendStatus s) { status = s; });
        (void)dovrel::test::wait_until([&] { return status.has_value(); }, 20000);
        return status;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

    static CaptureServer* s_server;
    CaptureServer& m_server = *s_server;
    std::vector<std::string> m_log;
};

CaptureServer* HttpGatewayPeerTest::s_server = nullptr;

TEST_F(HttpGatewayPeerTest, PostsTheFormAndConfirmsAnIdAsSent) {
    auto gateway = make_gateway("ok");
    OutgoingRequest request = make_request("+99 (12) 34-5", "Gr\xc3\xbc\xc3\x9f" "e");
    request.alert = true;
    // The sca and dbid values must not appear in the body below.
    request.sca = "+44";
    request.dbid = "17";
    EXPECT_EQ(send(*gateway, request), SendStatus::Sent);
    ASSERT_TRUE(m_server.wait_for_requests(1));
    const QJsonObject seen = m_server.requests()[0];
    EXPECT_EQ(seen.value("request_line").toString(), "POST /ok/http/sendmsg HTTP/1.1");
    EXPECT_EQ(seen.value("content_type").toString(), "application/x-www-form-urlencoded");
    // The raw bytes as sent: the space and "&" in the password are escaped, and the sender's plus
    // is gone.
    EXPECT_EQ(seen.value("raw").toString().toStdString(),
              "user=joe&password=p%20w%26d&api_id=3456&from=99123&to=9912345&concat=10&unicode=1"
              "&text=0047007200FC00DF0065&msg_type=SMS_FLASH");
    EXPECT_EQ(CaptureServer::fields(seen),
              (Fields{{"user", "joe"}, {"password", "p w&d"}, {"api_id", "3456"}, {"from", "99123"},
                      {"to", "9912345"}, {"concat", "10"}, {"unicode", "1"}, {"text", "0047007200FC00DF0065"},
                      {"msg_type", "SMS_FLASH"}}));
    // There is exactly one line before the send and one after; the subject is a Tcl list, so the
    // recipient with spaces is braced.
    EXPECT_EQ(m_log, (std::vector<std::string>{
                         "IO-SENSE Sending via " + host(),
                         "IO-SENSE sent {+99 (12) 34-5} Gr\xc3\xbc\xc3\x9f" "e via " + host() + ": OK"}));
    EXPECT_EQ(gateway->outstanding(), 0);
}

TEST_F(HttpGatewayPeerTest, LineBreakReachesTheDecoderAsCrLf) {
    auto gateway = make_gateway("ok");
    EXPECT_EQ(send(*gateway, make_request("555", "line one\nline ~two")), SendStatus::Sent);
    ASSERT_TRUE(m_server.wait_for_requests(1));
    EXPECT_TRUE(m_server.requests()[0].value("raw").toString().endsWith("&text=line%20one%0d%0aline%20~two"));
    // Index 6 is the text field; the server decodes "%0d%0a" into CR LF.
    EXPECT_EQ(CaptureServer::fields(m_server.requests()[0])[6], (std::pair<std::string, std::string>{"text", "line one\r\nline ~two"}));
}

struct FailureCase {
    const char* name;
    const char* mode;
    const char* body;  // what the log shows the server returned
    const char* origin;
};

class HttpGatewayFailureTest : public HttpGatewayPeerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpGatewayFailureTest, ConfirmsFailureAndLogsTheReply) {
    // A 500 ms transfer time-out makes the silent case fail quickly.
    auto gateway = make_gateway(GetParam().mode, 500);
    EXPECT_EQ(send(*gateway, make_request("1", "x")), SendStatus::Failed) << GetParam().origin;
    // The three lines are "Sending via", the error line and the server's reply.
    ASSERT_EQ(m_log.size(), 3u);
    EXPECT_EQ(m_log[1], "IO-SENSE sending 1 x via " + host() + ": ERROR");
    EXPECT_EQ(m_log[2], std::string("IO-SENSE Clickatell server returned: ") + GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HttpGatewayFailureTest,
    ::testing::Values(
        FailureCase{"refused", "refused", "ERR: 001, Authentication failed", "the gateway's own error text"},
        FailureCase{"server_error", "error500", "ID: looks fine but is not", "an HTTP error whose page has the token"},
        FailureCase{"silent", "silent", "", "a gateway that never answers is failed after the time limit"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two gateways keep their posts from sharing one queue. The silent one fails only at its 1000 ms
// time-out, so the fast reply confirms first.
TEST_F(HttpGatewayPeerTest, RepliesConfirmInTheirOwnOrder) {
    HttpGatewayOptions options;
    options.timeout_ms = 1000;
    std::vector<std::string> order;
    options.address = m_server.address("silent");
    HttpSmsGateway slow(null_log(), options);
    options.address = m_server.address("ok");
    HttpSmsGateway fast(null_log(), options);
    ASSERT_TRUE(slow.wants(gateway_config()));
    ASSERT_TRUE(fast.wants(gateway_config()));
    slow.send(make_request("1", "slow"), [&](SendStatus) { order.push_back("slow"); });
    fast.send(make_request("2", "fast"), [&](SendStatus) { order.push_back("fast"); });
    // A post stays outstanding until its reply confirms it.
    EXPECT_EQ(slow.outstanding(), 1);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return order.size() == 2; }, 20000));
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

// Guards a stalled gateway: posts beyond the network layer's connections waited inside it with their
// time limits running, so a gateway that accepts and never answers failed messages it never got.
// Each failure must follow its own post; those not yet posted wait their turn.
TEST_F(HttpGatewayPeerTest, AStalledGatewayFailsOnlyWhatItWasSent) {
    auto gateway = make_gateway("silent", 1000);
    // Fourteen messages are more than two full rounds of the default six in-flight posts, so most
    // of them must wait in the queue.
    constexpr int kMessages = 14;
    std::vector<std::string> failed_unseen;
    int confirmed = 0;
    auto seen_by_server = [this](const std::string& text) {
        for (const auto& request : m_server.requests()) {
            for (const auto& [name, value] : CaptureServer::fields(request))
                if (name == "text" && value == text) return true;
        }
        return false;
    };
    for (int i = 1; i <= kMessages; ++i) {
        const std::string text = "stalled " + std::to_string(i);
        gateway->send(make_request("1", text), [&, text](SendStatus status) {
            ++confirmed;
            EXPECT_EQ(status, SendStatus::Failed);
            // A failed message the server never received would have timed out while still queued.
            if (!seen_by_server(text)) failed_unseen.push_back(text);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmed == kMessages; }, 30000));
    EXPECT_TRUE(failed_unseen.empty()) << "failed before they were posted: " << failed_unseen.size() << ", first "
                                       << failed_unseen.front();
    EXPECT_TRUE(m_server.wait_for_requests(kMessages));
}

TEST_F(HttpGatewayPeerTest, AChangedAddressSettingTakesEffectOnTheNextMessage) {
    QString configured = m_server.address("ok");
    HttpGatewayOptions options;
    // A .invalid name never resolves; it becomes the host again once the configured value is
    // cleared.
    options.address = QStringLiteral("http://default.invalid");
    options.configured_address = [&] { return configured; };
    HttpSmsGateway gateway(null_log(), options);
    ASSERT_TRUE(gateway.wants(gateway_config()));
    EXPECT_EQ(send(gateway, make_request("1", "first")), SendStatus::Sent);
    configured = m_server.address("refused");
    ASSERT_TRUE(gateway.wants(gateway_config()));
    EXPECT_EQ(send(gateway, make_request("2", "second")), SendStatus::Failed);
    ASSERT_TRUE(m_server.wait_for_requests(2));
    EXPECT_EQ(m_server.requests()[0].value("path").toString(), "/ok/http/sendmsg");
    EXPECT_EQ(m_server.requests()[1].value("path").toString(), "/refused/http/sendmsg");
    // Cleared again: the default address, which here cannot be reached.
    configured.clear();
    ASSERT_TRUE(gateway.wants(gateway_config()));
    // Checked through host(), because a send here would only fail to resolve.
    EXPECT_EQ(gateway.host(), "default.invalid");
}

TEST_F(HttpGatewayPeerTest, UsesTheProxyTheEnvironmentNames) {
    // The capture server itself acts as the proxy, so it sees the absolute URI in the request
    // line.
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(m_server.port()));
    qunsetenv("no_proxy");
    HttpGatewayOptions options;
    // The gateway's own host does not resolve, so a Sent result proves the proxy was used.
    options.address = QStringLiteral("http://gateway.invalid/ok");
    HttpSmsGateway gateway(null_log(), options);
    ASSERT_TRUE(gateway.wants(gateway_config()));
    const auto status = send(gateway, make_request("1", "x"));
    qunsetenv("http_proxy");
    EXPECT_EQ(status, SendStatus::Sent);
    ASSERT_TRUE(m_server.wait_for_requests(1));
    EXPECT_EQ(m_server.requests()[0].value("request_line").toString(),
              "POST http://gateway.invalid/ok/http/sendmsg HTTP/1.1");
}

TEST_F(HttpGatewayPeerTest, NoProxyExemptsTheGatewayHost) {
    // The proxy named here does not exist: the post only succeeds when it goes direct.
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("no_proxy", "localhost,127.0.0.1");
    auto gateway = make_gateway("ok");
    const auto status = send(*gateway, make_request("1", "x"));
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    EXPECT_EQ(status, SendStatus::Sent);
}

TEST_F(HttpGatewayPeerTest, AnUntrustedCertificateStopsTheFormBeforeItLeaves) {
    // A TLS server whose certificate the test system does not trust.
    CaptureServer tls_server(true);
    ASSERT_GT(tls_server.port(), 0);
    HttpGatewayOptions options;
    options.address = QStringLiteral("https://127.0.0.1:%1/ok").arg(tls_server.port());
    HttpSmsGateway gateway(null_log(), options);
    ASSERT_TRUE(gateway.wants(gateway_config()));
    EXPECT_EQ(send(gateway, make_request("1", "x")), SendStatus::Failed);
    // The handshake fails before the form is sent, so the server records no request.
    EXPECT_TRUE(tls_server.requests().empty());
}

// The post is on the wire when the gateway goes out of scope.
TEST_F(HttpGatewayPeerTest, AGatewayDestroyedWithAPostOutstandingConfirmsNothing) {
    bool confirmed = false;
    {
        auto gateway = make_gateway("silent");
        gateway->send(make_request("1", "x"), [&](SendStatus) { confirmed = true; });
        ASSERT_TRUE(m_server.wait_for_requests(1));
    }
    // Any reply or timer events still pending are served, and the callback must not run.
    ASSERT_TRUE(dovrel::test::posted_events_served());
    EXPECT_FALSE(confirmed);
}

TEST_F(HttpGatewayPeerTest, AnUnusableAddressConfirmsFailureFromTheLoop) {
    HttpGatewayOptions options;
    // ftp is neither http nor https, so send() takes the unusable-address path.
    options.address = QStringLiteral("ftp://127.0.0.1/");
    HttpSmsGateway gateway(null_log(), options);
    ASSERT_TRUE(gateway.wants(gateway_config()));
    std::optional<SendStatus> status;
    gateway.send(make_request("1", "x"), [&](SendStatus s) { status = s; });
    // The failure arrives later through a zero-delay timer, not during the send() call.
    EXPECT_FALSE(status.has_value()) << "confirmed inside send";
    ASSERT_TRUE(dovrel::test::wait_until([&] { return status.has_value(); }, 5000));
    EXPECT_EQ(status, SendStatus::Failed);
}

} // namespace
} // namespace dovrel::gateways
