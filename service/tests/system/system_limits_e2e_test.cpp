// The service under load at its doors, with the figures it was first tried with: reception goes on
// behind a long send queue; a crowd of idle SMTP clients and a crowd of slow web clients leave the
// other doors and the modem working; clients that trickle bytes from several addresses leave room
// for a well-behaved mail or SOAP client within seconds.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "platform/base_dirs.h"
#include "platform/port_paths.h"
#include "rules/rule_file.h"
#include "testsupport/loopback_socket.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"
#include "web/tests/curl_client.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>

namespace dovrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPollIntervalMs = 10000;

bool stored_text(const Pairs& stored, const std::string& text) {
    for (const auto& [peer, body] : stored) {
        if (body == text) return true;
    }
    return false;
}

class LimitsE2E : public SystemE2E {
protected:
    // The scenarios share the machine root: what one spooled must not be sent in the next.
    void TearDown() override {
        SystemE2E::TearDown();
        std::error_code ignored;
        fs::remove_all(paths.spool_dir, ignored);
    }

    // Puts count messages into the (empty) spool folder at once, so that the service's next reading
    // finds them all: written into a folder of their own, which then takes the spool folder's place
    // in one rename. Written one by one into the spool folder, a reading found the part written so
    // far, and the rest waited until that part was sent.
    void spool_messages(int count) {
        const fs::path staging = dir + "/spool-in";
        fs::create_directories(staging);
        for (int i = 0; i < count; ++i) std::ofstream(staging / ("m" + std::to_string(i))) << "+4790000000\n\nqueued " << i;
        std::error_code error;
        fs::rename(staging, fs::path(paths.spool_dir).parent_path(), error);
        ASSERT_FALSE(error) << "the spool folder was not replaced: " << error.message();
    }

    // Milliseconds from handing a stored message to the modem until the rules stored it.
    qint64 time_to_store(const std::string& text, bool announce) {
        const std::string pdu = gsm::test::deliver_pdu(kSender, text, false);
        QElapsedTimer clock;
        clock.start();
        if (announce) {
            deliver(pdu);
        } else {
            control("store SM " + pdu);
        }
        const bool arrived = wait_for([&] { return stored_text(stored(), text); }, 3 * kPollIntervalMs);
        return arrived ? clock.elapsed() : -1;
    }
};

// Guards against reading the SIM only once the send queue has drained: behind 20,000 queued messages
// a stored SMS stayed unread for hours.
TEST_F(LimitsE2E, StoredSmsIsReadBetweenTwentyThousandQueuedSends) {
    ASSERT_NO_FATAL_FAILURE(spool_messages(20000));
    ASSERT_TRUE(wait_for([&] { return sent().size() >= 2; }, 60000)) << "the queue never started";

    const qint64 announced = time_to_store("announced while sending", true);
    EXPECT_GE(announced, 0) << "never stored";
    EXPECT_LT(announced, kPollIntervalMs);

    // Not announced: found by the poll, which the queue may delay by one send at most.
    const qint64 silent = time_to_store("stored silently while sending", false);
    EXPECT_GE(silent, 0) << "never stored";
    EXPECT_LT(silent, kPollIntervalMs + 3000);
    EXPECT_LT(sent().size(), 1000u) << "the queue drained: the test proves nothing";
    if (verbose()) std::fprintf(stderr, "stored after %lld ms (announced), %lld ms (silent)\n",
                                static_cast<long long>(announced), static_cast<long long>(silent));
}

class Sockets {
public:
    ~Sockets() {
        for (int fd : fds) ::close(fd);
    }
    std::vector<int> fds;
};

std::uintmax_t file_size(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

class DoorsE2E : public LimitsE2E {
protected:
    // The service starts with the soft descriptor limit of a system service manager (1024) and must
    // raise it itself; the test takes its own limit back afterwards for its many clients.
    DoorsE2E() {
        ::getrlimit(RLIMIT_NOFILE, &m_own);
        rlimit service_manager = m_own;
        service_manager.rlim_cur = std::min<rlim_t>(1024, m_own.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &service_manager);
    }
    void SetUp() override {
        LimitsE2E::SetUp();
        ::setrlimit(RLIMIT_NOFILE, &m_own);
    }
    void configure(const std::string& key) override { m_smtp_port = enable_smtp_server(key); }

    // The SOAP request's status and body; source, when given, is the loopback address curl sends from.
    web::test::CurlReply soap_reply(const std::string& body, const std::string& source = "") {
        const std::string request = dir + "/request.xml";
        std::ofstream(request, std::ios::trunc) << soap_envelope(body);
        std::vector<std::string> options{"-m", "5", "-H", "Content-Type: text/xml", "--data-binary", "@" + request};
        if (!source.empty()) options.insert(options.end(), {"--interface", source});
        return web::test::curl(web_port(), "/service/DOVREL/op", options);
    }
    std::string soap(const std::string& body, const std::string& source = "") {
        const auto reply = soap_reply(body, source);
        return std::to_string(reply.status) + " " + reply.body;
    }
    std::string statistics(const std::string& source = "") { return soap("<d:getStatisticsRequest/>", source); }

    std::uintmax_t log_bytes() {
        std::uintmax_t total = file_size(paths.log_file);
        for (const auto& entry : fs::directory_iterator(fs::path(paths.log_file).parent_path())) {
            if (entry.path().filename().string().rfind("log", 0) == 0) total += file_size(entry.path().string());
        }
        return total;
    }

    int m_smtp_port = 0;

private:
    rlimit m_own{};
};

// Guards against idle SMTP clients exhausting the process's descriptors: 1,200 of them once stopped
// SOAP and SMTP, flooded the web error log and left arriving SMS unstored.
TEST_F(DoorsE2E, TwelveHundredIdleSmtpClientsLeaveSoapAndReceptionWorking) {
    ASSERT_GT(m_smtp_port, 0);
    ASSERT_TRUE(wait_for([&] { return web_port() > 0; }, 10000));
    const std::uintmax_t logs_before = log_bytes();

    Sockets idle;
    int turned_away = 0;
    std::map<std::string, int> answers;  // the first reply's first four characters
    for (int i = 0; i < 1200; ++i) {
        const int fd = connect_from("127.0.0.1", m_smtp_port);
        ASSERT_GE(fd, 0) << "connection " << i << " not taken";
        idle.fds.push_back(fd);
        char greeting[128] = {};
        const auto got = ::recv(fd, greeting, sizeof greeting - 1, 0);
        const std::string first = got > 0 ? std::string(greeting).substr(0, 4) : "none";
        ++answers[first];
        if (first == "421 ") ++turned_away;
    }
    std::string summary;
    for (const auto& [answer, count] : answers) summary += answer + "x" + std::to_string(count) + " ";
    EXPECT_GE(turned_away, 1200 - 20) << "the sessions are not capped: " << summary;

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(statistics().substr(0, 4), "200 ");
    const qint64 soap_ms = clock.elapsed();
    EXPECT_LT(soap_ms, 5000);
    deliver(gsm::test::deliver_pdu(kSender, "while the SMTP door is crowded", false));
    EXPECT_TRUE(wait_for([&] { return stored_text(stored(), "while the SMTP door is crowded"); }, 30000));
    EXPECT_LT(log_bytes() - logs_before, 1024u * 1024u);
    if (verbose()) std::fprintf(stderr, "%s; SOAP after %lld ms; logs grew %llu bytes\n", summary.c_str(),
                                static_cast<long long>(soap_ms), static_cast<unsigned long long>(log_bytes() - logs_before));
}

// The reply code to one RCPT TO in an SMTP dialogue on port; "" when the dialogue broke off.
std::string rcpt_reply(int port) {
    Sockets client;
    const int fd = connect_from("127.0.0.1", port);
    if (fd < 0) return "";
    client.fds.push_back(fd);
    auto reply = [fd] {
        std::string text;
        char c = 0;
        while (!text.ends_with("\r\n") && ::recv(fd, &c, 1, 0) == 1) text += c;
        return text.substr(0, 3);
    };
    auto say = [&](const std::string& line) {
        (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        return reply();
    };
    if (reply() != "220" || say("HELO test\r\n") != "250" || say("MAIL FROM:<>\r\n") != "250") return "";
    const std::string code = say("RCPT TO:<4790000001@sms>\r\n");
    (void)say("QUIT\r\n");
    return code;
}

// Guards against mail being taken while the outgoing queue is full of messages from other sources:
// only mail's own messages were counted, so a queue filled by the spool still took more mail.
TEST_F(DoorsE2E, MailGets452WhileTheSpoolFillsTheOutgoingQueue) {
    ASSERT_GT(m_smtp_port, 0);
    EXPECT_EQ(rcpt_reply(m_smtp_port), "250");
    ASSERT_NO_FATAL_FAILURE(spool_messages(1500));
    // About 7 s on an idle machine: each spooled file is journaled before it is queued, and on two
    // cores shared with other suites' disk writes that took over 30 s once.
    EXPECT_TRUE(wait_for([&] { return rcpt_reply(m_smtp_port) == "452"; }, 90000))
        << "the queue of spooled messages left room for mail";
    EXPECT_LT(sent().size(), 500u) << "the queue drained: the test proves nothing";
}

// Guards against slow web clients holding the SOAP door: 100 connections sending a byte a second once
// blocked every SOAP request for as long as they went on.
TEST_F(DoorsE2E, HundredSlowWebClientsLeaveSoapAnsweredWithinASecond) {
    ASSERT_TRUE(wait_for([&] { return web_port() > 0; }, 10000));
    const int port = web_port();
    Sockets slow;
    for (int i = 0; i < 100; ++i) {
        const int fd = connect_from("127.0.0.2", port);
        if (fd >= 0) slow.fds.push_back(fd);
    }
    const std::string head = "POST /service/DOVREL/op HTTP/1.1\r\nHost: x\r\n";
    qint64 slowest = 0;
    for (std::size_t byte = 0; byte < 3; ++byte) {
        for (int fd : slow.fds) (void)::send(fd, head.data() + byte, 1, MSG_NOSIGNAL);
        QElapsedTimer clock;
        clock.start();
        const auto reply = soap_reply("<d:getStatisticsRequest/>");
        EXPECT_EQ(reply.status, 200) << reply.body;
        // The request's own time: a request held at the door waits for the oldest slow client to give
        // way, two seconds after it came.
        const auto answered_ms = static_cast<qint64>(reply.seconds * 1000);
        slowest = std::max(slowest, answered_ms);
        EXPECT_LT(answered_ms, 1000) << "a SOAP request waited behind the slow clients";
        // Paces the trickle: one byte a second from every slow client.
        QTest::qWait(1000 - static_cast<int>(std::min<qint64>(clock.elapsed(), 1000)));
    }
    if (verbose()) std::fprintf(stderr, "slowest SOAP answer %lld ms\n", static_cast<long long>(slowest));
}

// Loopback clients that hold their connections by sending their text one byte at a time, and what the
// server told each of them.
class Tricklers {
public:
    struct Client {
        int fd = -1;
        std::string source;
        std::string received;
        bool closed = false;  // by the server
    };
    ~Tricklers() {
        for (const Client& client : clients) ::close(client.fd);
    }
    // A connection from source to port on 127.0.0.1; false when it could not be made.
    bool open(const std::string& source, int port) {
        const int fd = connect_from(source.c_str(), port);
        if (fd >= 0) clients.push_back(Client{fd, source, {}, false});
        return fd >= 0;
    }
    // per_address connections from each of sources, in that order; the first once the server listens
    // (no other client's connection may linger in its count). False when one could not be made.
    bool fill(int port, const std::vector<std::string>& sources, std::size_t per_address) {
        if (!wait_for([&] { return open(sources.front(), port); }, 30000)) return false;
        for (std::size_t i = 1; i < per_address * sources.size(); ++i) {
            if (!open(sources[i / per_address], port)) return false;
        }
        return true;
    }
    // Every client sends the next byte of text (which it takes over from the start when it is through).
    void trickle(const std::string& text) {
        for (Client& client : clients) {
            if (!client.closed) (void)::send(client.fd, text.data() + m_sent % text.size(), 1, MSG_NOSIGNAL);
        }
        ++m_sent;
    }
    // Reads what has arrived for client i without waiting; true once the server has closed it.
    bool closed_by_server(std::size_t i) {
        Client& client = clients.at(i);
        char buffer[512];
        while (!client.closed) {
            const auto got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                client.received.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                client.closed = true;
            } else {
                break;
            }
        }
        return client.closed;
    }
    std::vector<Client> clients;

private:
    std::size_t m_sent = 0;
};

// A well-behaved client arriving behind the trickling ones, and the trickling connection (its index)
// that is to make room for it: the oldest of all for a fresh address, the oldest of its own address
// once that has its share.
struct Newcomer {
    const char* source;
    std::size_t gives_way;
};

// A well-behaved mail client (swaks) sending from source; its exit code and transcript.
std::pair<int, std::string> swaks(int port, const std::string& source, const std::string& text) {
    std::string transcript;
    const int code = web::test::run_program(
        "swaks", {"--server", "127.0.0.1", "--port", std::to_string(port), "--local-interface", source,
                  "--from", "user@localhost", "--to", "4790000001@sms", "--body", text, "--timeout", "10"},
        &transcript);
    return {code, transcript};
}

// Guards against clients that trickle bytes keeping mail out: twenty SMTP sessions from four loopback
// addresses, each sending a byte every two seconds, held every session for as long as they went on.
// Once they have run for ten seconds, the oldest session of all gives way to a newcomer from another
// address, and the oldest of an address to a newcomer from that address.
TEST_F(DoorsE2E, MailIsServedWithinSecondsBehindTricklingSmtpClients) {
    ASSERT_GT(m_smtp_port, 0);
    Tricklers trickling;
    ASSERT_TRUE(trickling.fill(m_smtp_port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 5));
    QElapsedTimer since_filled;
    since_filled.start();
    for (std::size_t i = 0; i < trickling.clients.size(); ++i) {
        ASSERT_TRUE(test::wait_until([&] { return trickling.closed_by_server(i) ||
                                               trickling.clients[i].received.ends_with("\r\n"); }, 5000));
        ASSERT_EQ(trickling.clients[i].received.substr(0, 4), "220 ") << trickling.clients[i].received;
    }
    {
        // Every session is taken and none has run long enough to give way: the door is full.
        Sockets newcomer;
        newcomer.fds.push_back(connect_from("127.0.0.1", m_smtp_port));
        char reply[128] = {};
        ASSERT_GT(::recv(newcomer.fds.back(), reply, sizeof reply - 1, 0), 0);
        ASSERT_NE(std::string(reply).find("421 "), std::string::npos) << reply;
    }
    while (since_filled.elapsed() < 11000) {
        trickling.trickle("HELO trickle.example\r\n");
        QTest::qWait(2000);  // paces the trickle: a byte every two seconds
    }

    // 127.0.0.3's oldest is the sixth session.
    for (const Newcomer& newcomer : {Newcomer{"127.0.0.1", 0}, Newcomer{"127.0.0.3", 5}}) {
        QElapsedTimer clock;
        clock.start();
        const std::string text = std::string("mail from ") + newcomer.source;
        const auto [code, transcript] = swaks(m_smtp_port, newcomer.source, text);
        EXPECT_EQ(code, 0) << transcript;
        EXPECT_LT(clock.elapsed(), 5000) << newcomer.source << " waited behind the trickling clients";
        EXPECT_TRUE(test::wait_until([&] { return trickling.closed_by_server(newcomer.gives_way); }, 5000));
        const std::string& told = trickling.clients[newcomer.gives_way].received;
        EXPECT_NE(told.find("\r\n421 "), std::string::npos) << told;
        EXPECT_NE(told.find("Too many connections, closing transmission channel"), std::string::npos) << told;
        EXPECT_TRUE(wait_for([&] {
            for (const auto& [to, body] : sent()) {
                if (to == "+4790000001" && body.find(text) != std::string::npos) return true;
            }
            return false;
        }, 30000)) << text << " never sent";
    }
    // Only the oldest gave way: the youngest trickling session is still open.
    EXPECT_FALSE(trickling.closed_by_server(trickling.clients.size() - 1));
}

// Guards against clients that trickle bytes keeping SOAP requests out: eight slow connections from each
// of eight loopback addresses took every place of the web server. Once they have run for two seconds,
// the oldest connection of all gives way to a newcomer from another address, and the oldest of an
// address to a newcomer from that address.
TEST_F(DoorsE2E, SoapIsAnsweredWithinSecondsBehindTricklingWebClients) {
    ASSERT_TRUE(wait_for([&] { return web_port() > 0; }, 10000));
    const int port = web_port();
    Tricklers trickling;
    ASSERT_TRUE(trickling.fill(port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7",
                                      "127.0.0.8", "127.0.0.9"}, 8));
    const std::string head = "POST /service/DOVREL/op HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n";
    for (int second = 0; second < 3; ++second) {
        trickling.trickle(head);
        QTest::qWait(1000);  // paces the trickle: a byte a second
    }

    // 127.0.0.4's oldest is the seventeenth connection.
    for (const Newcomer& newcomer : {Newcomer{"127.0.0.1", 0}, Newcomer{"127.0.0.4", 16}}) {
        QElapsedTimer clock;
        clock.start();
        const std::string reply = statistics(newcomer.source);
        EXPECT_EQ(reply.substr(0, 4), "200 ") << newcomer.source << ": " << reply;
        EXPECT_LT(clock.elapsed(), 3000) << newcomer.source << " waited behind the trickling clients";
        EXPECT_TRUE(test::wait_until([&] { return trickling.closed_by_server(newcomer.gives_way); }, 5000))
            << "connection " << newcomer.gives_way << " did not give way";
    }
    // Only the oldest gave way, well before the request deadline: the youngest slow connection is open.
    EXPECT_FALSE(trickling.closed_by_server(trickling.clients.size() - 1));
}

// Runs dovrel-rulefile with args; its standard output, or "" with a test failure when it fails.
std::string rulefile_tool(const QStringList& args) {
    QProcess tool;
    tool.start(QString::fromStdString(binary_dir() + "/tools/rulefile/dovrel-rulefile"), args);
    const bool finished = tool.waitForFinished(10000);
    EXPECT_TRUE(finished && tool.exitCode() == 0) << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput().toStdString();
}

class SecretsE2E : public LimitsE2E {
protected:
    // The SIM wants a PIN and the gateway page holds a password, both set the way the README tells.
    void configure(const std::string& key) override {
        control("pin 4711");
        const QString full_key = QString::fromStdString("HKEY_LOCAL_MACHINE\\" + key);
        rulefile_tool({"regset", full_key, "Plugin.pin", "pin 4711"});
        rulefile_tool({"regset", full_key, "Plugin.x0ccgw", "use 0 user joe passwd GwSecret99"});
    }
};

// Guards against secrets readable by every local user: registry values with the PIN and passwords in
// plain text in 0644 files, rule files that followed the umask, and `show` printing the database password.
TEST_F(SecretsE2E, NoFileOthersCanReadHoldsAPinOrPassword) {
    // The service took the protected PIN: the modem, which wants it, runs (SetUp waited for that).
    const std::string rules = platform::machine_spool_root() + "/with_password.dvr";
    ::umask(0022);
    ASSERT_TRUE(rules::fio_write(rules, "Driver={PostgreSQL Unicode};Uid=dovrel;Pwd=RuleSecret77", {}));

    const std::string shown = rulefile_tool({"show", QString::fromStdString(rules)});
    EXPECT_EQ(shown.find("RuleSecret77"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Pwd=********"), std::string::npos) << shown;
    EXPECT_NE(rulefile_tool({"show", "--password", QString::fromStdString(rules)}).find("Pwd=RuleSecret77"),
              std::string::npos);

    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(platform::machine_root())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string path = entry.path().string();
        const std::string content = read_text_file(path);
        for (const char* secret : {"4711", "GwSecret99"}) {
            EXPECT_EQ(content.find(secret), std::string::npos) << secret << " in clear in " << path;
        }
        if (path.ends_with(".dvr") || path.find("/registry/") != std::string::npos) {
            EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
                << path << " is open to other users";
        }
    }
    EXPECT_GT(files, 3);
}

} // namespace
} // namespace dovrel::test
