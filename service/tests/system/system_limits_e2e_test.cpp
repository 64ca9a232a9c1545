// The service under load at its doors, with the figures it was first tried with: reception goes on
// behind a long send queue; a crowd of idle SMTP clients and a crowd of slow web clients leave the
// other doors and the modem working.

#include "service/tests/system/system_fixture.h"

#include "gsm/tests/comm_pdus.h"
#include "platform/base_dirs.h"
#include "platform/port_paths.h"
#include "rules/rule_file.h"
#include "testsupport/scratch_env.h"
#include "web/tests/curl_client.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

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

    // Drops count messages into the spool directory, each written under a dot name and renamed.
    void spool_messages(int count) {
        fs::create_directories(paths.spool_dir);
        for (int i = 0; i < count; ++i) {
            const std::string name = "m" + std::to_string(i);
            const std::string hidden = paths.spool_dir + "." + name;
            std::ofstream(hidden) << "+4790000000\n\nqueued " << i;
            fs::rename(hidden, paths.spool_dir + name);
        }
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
    spool_messages(20000);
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

// A TCP connection from a loopback source address to 127.0.0.1:port; -1 when it cannot be made in 2 s.
int connect_from(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval two_seconds{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two_seconds, sizeof two_seconds);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two_seconds, sizeof two_seconds);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

    std::string soap(const std::string& body) {
        const std::string request = dir + "/request.xml";
        std::ofstream(request, std::ios::trunc) << soap_envelope(body);
        auto reply = web::test::curl(web_port(), "/service/DOVREL/op",
                                     {"-m", "5", "-H", "Content-Type: text/xml", "--data-binary", "@" + request});
        return std::to_string(reply.status) + " " + reply.body;
    }
    std::string statistics() { return soap("<d:getStatisticsRequest/>"); }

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
    spool_messages(1500);
    EXPECT_TRUE(wait_for([&] { return rcpt_reply(m_smtp_port) == "452"; }, 30000))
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
        const std::string reply = statistics();
        EXPECT_EQ(reply.substr(0, 4), "200 ") << reply;
        slowest = std::max(slowest, clock.elapsed());
        EXPECT_LT(clock.elapsed(), 1000) << "a SOAP request waited behind the slow clients";
        // Paces the trickle: one byte a second from every slow client.
        QTest::qWait(1000 - static_cast<int>(std::min<qint64>(clock.elapsed(), 1000)));
    }
    if (verbose()) std::fprintf(stderr, "slowest SOAP answer %lld ms\n", static_cast<long long>(slowest));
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
