// The web server against curl (the command) on a free loopback port.
#include "web/server/folder_document_source.h"
#include "web/server/web_thread.h"
#include "web/tests/curl_client.h"

#include "testsupport/loopback_socket.h"
#include "testsupport/scratch_env.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

namespace dovrel::web {
namespace {

using test::curl;
using test::read_file;

constexpr std::chrono::milliseconds kDeadline{3000};

class WebServerCurl : public testing::Test {
protected:
    void SetUp() override {
        std::string root = dovrel::test::make_scratch_subdir("htdocs-" + std::to_string(s_count++));
        std::ofstream(root + "/index.html") << "<html>start</html>";
        std::ofstream(root + "/welcome.html") << "<html>welcome</html>";
        std::ofstream(root + "/example.zip") << "PK\x03\x04zip";
        m_log_folder = root + "/logs";
        WebThreadSetup setup;
        setup.config = {true, "0", "127.0.0.1"};
        setup.log_folder = m_log_folder;
        setup.documents = std::make_shared<FolderDocumentSource>(root);
        setup.service_log = [this](const std::string& topic, const std::string& text) {
            m_service_log += topic + " " + text + "\n";
        };
        setup.limits.max_body_bytes = 4096;
        setup.limits.max_header_bytes = 8192;
        setup.limits.request_deadline = kDeadline;
        tune(setup.limits);
        setup.routes.push_back([](UrlDispatch& dispatch) {
            dispatch.add("/echo", [](const HttpRequest& request, const ServerContext&) {
                HttpResponse response;
                response.content_type = "text/plain";
                response.body = request.method + " " + request.path + " host=" + request.host + " body=" + request.body;
                return response;
            });
            dispatch.add("/fail", [](const HttpRequest&, const ServerContext&) -> HttpResponse {
                throw std::runtime_error("handler <broke>");
            });
        });
        m_thread = std::make_unique<WebThread>(std::move(setup));
        ASSERT_TRUE(m_thread->start().ok()) << m_service_log;
        m_port = m_thread->port();
        ASSERT_GT(m_port, 0);
    }

    virtual void tune(WebServerLimits&) {}

    static inline int s_count = 0;
    std::string m_log_folder;
    std::string m_service_log;
    std::unique_ptr<WebThread> m_thread;
    int m_port = 0;
};

// Guards against slow clients holding the server: one byte a second kept a connection (and with 100
// of them every connection) for as long as the client liked, since each byte reset the idle timeout.
TEST_F(WebServerCurl, ATricklingClientIsCutOffAtTheDeadline) {
    // The server's deadline runs from its accept, which comes after the connect starts and may come
    // before the connect returns here.
    const auto start = std::chrono::steady_clock::now();
    const int fd = dovrel::test::connect_from("127.0.0.1", m_port);
    ASSERT_GE(fd, 0);
    const std::string head = "GET /echo HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
    bool cut_off = false;
    for (std::size_t i = 0; i < head.size() && !cut_off; ++i) {
        if (::send(fd, head.data() + i, 1, MSG_NOSIGNAL) != 1) break;
        pollfd ready{fd, POLLIN, 0};
        // Paces the trickle; ends early when the server closes the connection.
        if (::poll(&ready, 1, 100) > 0) {
            char byte;
            cut_off = ::recv(fd, &byte, 1, 0) <= 0;
        }
        if (std::chrono::steady_clock::now() - start > 4 * kDeadline) break;
    }
    const auto held = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(cut_off) << "the server kept the trickling client";
    EXPECT_GE(held, kDeadline);
    EXPECT_LT(held, 2 * kDeadline);
    // The server serves others afterwards.
    EXPECT_EQ(curl(m_port, "/echo").status, 200);
}

// A connection from a loopback source address that has sent the start of a request head; -1 when it
// cannot be made.
int half_request_from(const char* source, int port) {
    const int fd = dovrel::test::connect_from(source, port);
    if (fd >= 0) (void)::send(fd, "GET /echo HTTP/1.1\r\nHost: x\r\n", 29, MSG_NOSIGNAL);
    return fd;
}

// Few places, a long deadline and no wait before an old connection gives way: only the shares can
// let a newcomer in.
class WebServerShares : public WebServerCurl {
protected:
    void tune(WebServerLimits& limits) override {
        limits.max_connections = 4;
        limits.max_connections_per_address = 2;
        limits.request_deadline = std::chrono::seconds(60);
        limits.yield_after = std::chrono::milliseconds(0);
    }
};

// Guards against trickling clients keeping well-behaved ones out: eight slow connections from each of
// ten loopback addresses held every place, and most SOAP requests timed out. The oldest connection
// (of the newcomer's address once that has its share) gives way to a newcomer.
TEST_F(WebServerShares, SlowClientsFromManyAddressesLeaveRoomForANewcomer) {
    std::vector<int> slow;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.1", "127.0.0.1"}) {
        const int fd = half_request_from(from, m_port);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    for (int round = 0; round < 3; ++round) {
        auto reply = curl(m_port, "/echo", {"-m", "5"});
        EXPECT_EQ(reply.status, 200) << "round " << round;
    }
    for (int fd : slow) ::close(fd);
}

TEST_F(WebServerCurl, ServesTheDocumentRoot) {
    auto start = curl(m_port, "/");
    EXPECT_EQ(start.status, 200);
    EXPECT_EQ(start.body, "<html>start</html>");
    EXPECT_EQ(start.header("Content-Type"), "text/html");
    EXPECT_EQ(curl(m_port, "/welcome.html").body, "<html>welcome</html>");
    auto zip = curl(m_port, "/example.zip");
    EXPECT_EQ(zip.status, 200);
    EXPECT_EQ(zip.header("Content-Type"), "application/zip");
    auto missing = curl(m_port, "/nothing.html");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("/nothing.html"), std::string::npos);
    EXPECT_EQ(curl(m_port, "/../index.html", {"--path-as-is"}).status, 404);
}

TEST_F(WebServerCurl, PostNeedsAContentLength) {
    auto plain = curl(m_port, "/echo", {"--data-binary", "hello"});
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "POST /echo host=127.0.0.1:" + std::to_string(m_port) + " body=hello");
    EXPECT_EQ(curl(m_port, "/echo", {"-X", "POST"}).status, 411);
    // A chunked body carries no Content-Length either.
    EXPECT_EQ(curl(m_port, "/echo", {"-H", "Transfer-Encoding: chunked", "--data-binary", "hello"}).status, 411);
    // Other methods may come without a body.
    EXPECT_EQ(curl(m_port, "/echo").body, "GET /echo host=127.0.0.1:" + std::to_string(m_port) + " body=");
}

TEST_F(WebServerCurl, RefusesOversizedBodiesAndHeaders) {
    EXPECT_EQ(curl(m_port, "/echo", {"--data-binary", std::string(5000, 'x')}).status, 413);
    auto big_header = curl(m_port, "/echo", {"-H", "X-Big: " + std::string(10000, 'y')});
    EXPECT_GE(big_header.status, 400);
    // The server still serves afterwards.
    EXPECT_EQ(curl(m_port, "/welcome.html").status, 200);
}

TEST_F(WebServerCurl, AHandlerFailureIsA500PageAndAnErrorLogEntry) {
    auto failed = curl(m_port, "/fail");
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("handler &lt;broke&gt;"), std::string::npos) << failed.body;
    EXPECT_NE(read_file(m_thread->logs()->error_log_path()).find("GET /fail: handler <broke>"), std::string::npos);
}

// Guards the error log against the library's own start-up warnings: after a start and a served
// page it holds nothing, since nothing went wrong.
TEST_F(WebServerCurl, AStartAndAServedPageLeaveTheErrorLogEmpty) {
    EXPECT_EQ(curl(m_port, "/welcome.html").status, 200);
    EXPECT_EQ(read_file(m_thread->logs()->error_log_path()), "");
}

TEST_F(WebServerCurl, WritesTheAccessLog) {
    curl(m_port, "/welcome.html");
    curl(m_port, "/nothing.html");
    std::string log = read_file(m_thread->logs()->access_log_path());
    EXPECT_NE(log.find("\"GET /welcome.html HTTP/1.1\" 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /nothing.html HTTP/1.1\" 404 "), std::string::npos) << log;
    EXPECT_EQ(m_thread->logs()->access_log_path().rfind(m_log_folder + "/log" + std::to_string(m_port) + "_", 0), 0u);
}

TEST_F(WebServerCurl, StopClosesTheListener) {
    m_thread->stop();
    EXPECT_FALSE(curl(m_port, "/").ran);
}

// A listener that cannot be opened: the reason goes to the service log, the object keeps its arguments.
struct ListenerRow {
    const char* name;
    std::string port; // "{taken}" stands for the port of the running server
    std::string bind;
    std::string reason;
};

class ListenerFailure : public WebServerCurl, public testing::WithParamInterface<ListenerRow> {};

TEST_P(ListenerFailure, IsLoggedInTheServiceLog) {
    std::string port = GetParam().port == "{taken}" ? std::to_string(m_port) : GetParam().port;
    std::string log;
    WebThreadSetup setup;
    setup.config = {true, port, GetParam().bind};
    setup.log_folder = m_log_folder;
    setup.server_name = "testhost";
    setup.service_log = [&](const std::string& topic, const std::string& text) { log += topic + " " + text; };
    WebThread second(std::move(setup));
    EXPECT_FALSE(second.start().ok());
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(second.start_arguments(), "-port " + port + " -ipaddr " + GetParam().bind);
    EXPECT_EQ(log, "SOAP Web server testhost cannot listen on " + GetParam().bind + " port " + port + ": " +
                       GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ListenerFailure,
    testing::Values(ListenerRow{"port_taken", "{taken}", "127.0.0.1", "couldn't open socket: Address already in use"},
                    // TEST-NET-1: an address of no local interface; nothing is sent.
                    ListenerRow{"address_not_local", "0", "192.0.2.1",
                                "couldn't open socket: Cannot assign requested address"},
                    ListenerRow{"port_not_a_number", "http", "127.0.0.1", "bad port \"http\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Bound to 127.0.0.1, the server is not reachable through another address of the machine.
TEST_F(WebServerCurl, ListensOnlyOnTheBoundAddress) {
    auto other = test::curl(m_port, "/", {"--connect-to", "127.0.0.1:" + std::to_string(m_port) + ":127.0.0.2:" +
                                                              std::to_string(m_port)});
    EXPECT_FALSE(other.ran);
    EXPECT_EQ(curl(m_port, "/").status, 200);
}

} // namespace
} // namespace dovrel::web

namespace dovrel::web {
namespace {

// The document root the product ships.
TEST(ShippedDocumentRoot, ServesStartPageWelcomePageAndSampleArchive) {
    WebThreadSetup setup;
    setup.config = {true, "0", "127.0.0.1"};
    setup.log_folder = dovrel::test::make_scratch_subdir("shipped-logs");
    setup.documents = std::make_shared<FolderDocumentSource>(dovrel::test::source_dir() + "/vfs/htdocs");
    WebThread thread(std::move(setup));
    ASSERT_TRUE(thread.start().ok());
    auto start = curl(thread.port(), "/");
    EXPECT_EQ(start.status, 200);
    EXPECT_NE(start.body.find("<title>Welcome to Dovrel built-in SOAP server</title>"), std::string::npos);
    EXPECT_NE(start.body.find("<a href=\"/service/DOVREL/wsdl\">View or download WSDL service definition</a>"),
              std::string::npos);
    EXPECT_EQ(curl(thread.port(), "/index.html").body, start.body);
    auto welcome = curl(thread.port(), "/welcome.html");
    EXPECT_NE(welcome.body.find("<p>Use it wisely.</p>"), std::string::npos);
    auto archive = curl(thread.port(), "/DovrelSOAPexampleCSharp.zip");
    EXPECT_EQ(archive.status, 200);
    EXPECT_EQ(archive.header("Content-Type"), "application/zip");
    EXPECT_EQ(archive.body.substr(0, 4), std::string("PK\x03\x04", 4));
    // The start page's relative link, as a browser resolves it from "/".
    EXPECT_EQ(curl(thread.port(), "/../../../../../DovrelSOAPexampleCSharp.zip").body, archive.body);
    EXPECT_EQ(curl(thread.port(), "/nothing.html").status, 404);
}

} // namespace
} // namespace dovrel::web
