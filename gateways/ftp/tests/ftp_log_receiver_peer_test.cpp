// The log receiver against a real FTP server (pyftpdlib) on loopback: the gateway's log grows,
// shrinks and is half-written while the receiver polls; the local mirror is deleted; the read mark
// survives a restart.
#include "gateways/ftp/ftp_log_receiver.h"
#include "platform/port_paths.h"
#include "testsupport/free_port.h"
#include "testsupport/ftp_server.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dovrel::gateways {
namespace {

namespace fs = std::filesystem;

// For n = 1 this gives "2009-03-02 12:30:01\t+99121\t555\tHello 1\n", the line the log check in
// the first test expects.
std::string line(int n) {
    return "2009-03-0" + std::to_string(n % 9 + 1) + " 12:30:0" + std::to_string(n % 10) + "\t+9912" +
           std::to_string(n) + "\t555\tHello " + std::to_string(n) + "\n";
}

class FtpReceiverTest : public ::testing::Test {
protected:
    // One server for the suite: starting Python costs more than most tests.
    static void SetUpTestSuite() {
        // libcurl follows these; a proxy of the machine running the tests must not stand in between.
        for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        // The server serves this folder; the log lives in its "gw" folder, so it is "/gw/sms.log"
        // from the server's root.
        s_root = test::make_scratch_subdir("ftproot");
        fs::create_directories(s_root + "/gw");
        // The password holds a blank, so the configuration has to brace it.
        s_server = new test::FtpServer(s_root, "gw", "pa ss");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        m_root = s_root;
        m_remote = m_root + "/gw/sms.log";
        std::error_code ec;
        // Each test starts without a remote log, whatever the last test left.
        fs::remove(m_remote, ec);
        m_port = s_server->port();
        ASSERT_GT(m_port, 0) << "FTP server did not start";
        m_spool_base = test::make_scratch_subdir("spool") + "/da4com1";
        // A mark left by an earlier test of this process must not leak in.
        (void)platform::Registry().delete_value(platform::Hive::current_user, platform::port_key(1), kFtpLogMark);
    }

    // limit_ms: for connecting and for each server reply.
    std::unique_ptr<FtpLogReceiver> make_receiver(long limit_ms = 5000) {
        FtpReceiverContext context;
        context.hive = platform::Hive::current_user;
        context.port_key = platform::port_key(1);
        context.spool_base = m_spool_base;
        // Collects log and incoming texts in the fixture so the tests can check their order.
        context.log = [this](const std::string& topic, const std::string& text) { m_log.push_back(topic + " " + text); };
        context.incoming = [this](IncomingRecord record) { m_records.push_back(record.get("text")); };
        FtpReceiverOptions options;
        // A short interval keeps the waits below short.
        options.interval_ms = 50;
        options.limits.connect_ms = limit_ms;
        options.limits.response_ms = limit_ms;
        options.limits.transfer_ms = 10000;
        return std::make_unique<FtpLogReceiver>(std::move(context), options);
    }

    service::PortConfiguration config(const std::string& skip, const std::string& host = {}) const {
        service::PortConfiguration c;
        c.port = "COM1";
        // "filepath" starts at the server's root, and the host defaults to this suite's server on
        // loopback.
        std::string page = "use 1 user gw passwd {pa ss} filepath /gw/sms.log host " +
                           (host.empty() ? "127.0.0.1:" + std::to_string(m_port) : host);
        // Without this, the skip word is absent from the page.
        if (!skip.empty())
            page += " skip " + skip;
        c.pages.emplace_back("x0cdftp", page);
        return c;
    }

    // Appending grows the remote file, which the mirror fetches as a tail; replacing can shrink
    // it, which forces a whole download.
    void append(const std::string& text) { std::ofstream(m_remote, std::ios::binary | std::ios::app) << text; }
    void replace(const std::string& text) { std::ofstream(m_remote, std::ios::binary | std::ios::trunc) << text; }

    bool wait_records(std::size_t count) {
        // Polls until at least count records arrived, or fails after 20 seconds.
        return dovrel::test::wait_until([&] { return m_records.size() >= count; }, 20000);
    }
    // Waits for checks that saw the remote file as it is now.
    bool settle(FtpLogReceiver& receiver) {
        QSignalSpy checks(&receiver, &FtpLogReceiver::checked);
        // The spy only counts checks emitted after it is made; three of them leave a margin over a
        // check that was already running.
        return dovrel::test::wait_until([&] { return checks.size() >= 3; }, 20000);
    }
    std::string mark() const {
        // "none" stands for a mark that was never written.
        return platform::Registry().read(platform::Hive::current_user, platform::port_key(1), kFtpLogMark).value_or("none");
    }
    static std::vector<std::string> texts(std::initializer_list<int> numbers) {
        std::vector<std::string> out;
        for (int n : numbers)
            out.push_back("Hello " + std::to_string(n));
        return out;
    }

    static test::FtpServer* s_server;
    static std::string s_root;
    std::string m_root;
    std::string m_remote;
    std::string m_spool_base;
    int m_port = 0;
    std::vector<std::string> m_log;
    std::vector<std::string> m_records;
};

test::FtpServer* FtpReceiverTest::s_server = nullptr;
std::string FtpReceiverTest::s_root;

TEST_F(FtpReceiverTest, DeliversLinesAddedWhilePollingAndWaitsForAHalfWrittenLine) {
    replace(line(1));
    auto receiver = make_receiver();
    receiver->setup(config("0"));
    ASSERT_TRUE(wait_records(1));
    // The last line has no line break yet, so it must not reach the rules.
    append(line(2) + "2009-03-01 12:31:00\t+99\t555\tHalf");
    ASSERT_TRUE(wait_records(2));
    ASSERT_TRUE(settle(*receiver));
    EXPECT_EQ(m_records, texts({1, 2})) << "the half-written line was taken early";
    // Completes the half line; its text joins both parts.
    append(" done\n" + line(3));
    ASSERT_TRUE(wait_records(4));
    EXPECT_EQ(m_records, (std::vector<std::string>{"Hello 1", "Hello 2", "Half done", "Hello 3"}));
    EXPECT_EQ(m_log[0], "FTP-SMS-IN FTP logfile monitoring requested");
    EXPECT_EQ(m_log[1], "FTP-SMS-IN FTP logfile monitoring started");
    EXPECT_EQ(m_log[2], "FTP-SMS-IN 2009-03-02 12:30:01 +99121 555 Hello 1");
    // With everything read, the mark equals the remote file's size in bytes.
    EXPECT_EQ(mark(), std::to_string(fs::file_size(m_remote)));
    EXPECT_EQ(receiver->local_mirror(), m_spool_base + ".ftp_sms_log");
}

TEST_F(FtpReceiverTest, SkipsTheBacklogAtProcessStartOnlyNotAtAReRead) {
    replace(line(1) + line(2));
    auto receiver = make_receiver();
    // A missing skip behaves as on, so the lines already in the log are marked read without being
    // delivered.
    receiver->setup(config(""));  // skip absent counts as on
    ASSERT_TRUE(settle(*receiver));
    EXPECT_TRUE(m_records.empty());
    EXPECT_EQ(mark(), std::to_string(fs::file_size(m_remote)));
    append(line(3));
    ASSERT_TRUE(wait_records(1));
    // Lines that arrive around a configuration re-read reach the rules.
    append(line(4));
    receiver->setup(config("1"));
    ASSERT_TRUE(wait_records(2));
    EXPECT_EQ(m_records, texts({3, 4}));
}

TEST_F(FtpReceiverTest, AShrunkLogIsFetchedAgainAndReadFromItsStart) {
    replace(line(1) + line(2) + line(3));
    auto receiver = make_receiver();
    receiver->setup(config("0"));
    ASSERT_TRUE(wait_records(3));
    // The remote file is now shorter than the mirror, so the mirror is fetched whole and read from
    // offset 0.
    replace(line(4));
    ASSERT_TRUE(wait_records(4));
    ASSERT_TRUE(settle(*receiver));
    EXPECT_EQ(m_records, texts({1, 2, 3, 4}));
    std::ifstream mirror(receiver->local_mirror(), std::ios::binary);
    // The mirror holds only the new content, not the old lines with the new one behind them.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mirror), {}), line(4));
}

TEST_F(FtpReceiverTest, ADeletedMirrorIsFetchedWholeWithoutRepeatingLines) {
    replace(line(1) + line(2));
    auto receiver = make_receiver();
    receiver->setup(config("0"));
    ASSERT_TRUE(wait_records(2));
    fs::remove(receiver->local_mirror());
    ASSERT_TRUE(dovrel::test::wait_until([&] { return fs::exists(receiver->local_mirror()); }, 20000));
    append(line(3));
    ASSERT_TRUE(wait_records(3));
    ASSERT_TRUE(settle(*receiver));
    EXPECT_EQ(m_records, texts({1, 2, 3}));
}

TEST_F(FtpReceiverTest, TheMarkCarriesOverARestart) {
    replace(line(1));
    {
        auto receiver = make_receiver();
        receiver->setup(config("0"));
        ASSERT_TRUE(wait_records(1));
    }
    append(line(2));  // while the service is down
    auto receiver = make_receiver();
    receiver->setup(config("0"));
    ASSERT_TRUE(wait_records(2));
    ASSERT_TRUE(settle(*receiver));
    EXPECT_EQ(m_records, texts({1, 2}));
}

TEST_F(FtpReceiverTest, AnUnreachableServerIsLoggedAndRetried) {
    // A port that was free a moment ago: nothing listens there.
    const int closed = dovrel::test::free_loopback_port();
    ASSERT_GT(closed, 0);
    auto receiver = make_receiver();
    receiver->setup(config("0", "127.0.0.1:" + std::to_string(closed)));
    ASSERT_TRUE(dovrel::test::wait_until(
        [&] { return std::count(m_log.begin(), m_log.end(), "FTP-SMS-IN Error opening FTP connection") >= 2; }, 20000));
    EXPECT_EQ(m_log[0], "FTP-SMS-IN FTP logfile monitoring requested");
    EXPECT_TRUE(m_log[1].starts_with("FTP-SMS-IN Error opening connection: ")) << m_log[1];
    EXPECT_EQ(m_log[2], "FTP-SMS-IN FTP logfile monitoring started");
    // The error text must not show the password.
    EXPECT_EQ(m_log[1].find("pa ss"), std::string::npos);
}

TEST_F(FtpReceiverTest, ASilentServerTimesOutWithoutHoldingTheCallersThread) {
    // Nothing is sent on accepted connections, so the login waits until the 1000 ms limit ends it.
    QTcpServer silent;  // takes connections and never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto receiver = make_receiver(1000);
    receiver->setup(config("0", "127.0.0.1:" + std::to_string(silent.serverPort())));
    // setup came back before the connection attempt ended
    EXPECT_EQ(m_log, (std::vector<std::string>{"FTP-SMS-IN FTP logfile monitoring requested"}));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return m_log.size() >= 3; }, 20000));
    EXPECT_TRUE(m_log[1].starts_with("FTP-SMS-IN Error opening connection: ")) << m_log[1];
}

TEST_F(FtpReceiverTest, AWrongPasswordIsAConnectionError) {
    auto receiver = make_receiver();
    service::PortConfiguration c = config("0");
    c.pages[0].second = "use 1 user gw passwd wrong filepath /gw/sms.log host 127.0.0.1:" + std::to_string(m_port);
    receiver->setup(c);
    ASSERT_TRUE(dovrel::test::wait_until([&] { return m_log.size() >= 3; }, 20000));
    EXPECT_TRUE(m_log[1].starts_with("FTP-SMS-IN Error opening connection: ")) << m_log[1];
}

TEST_F(FtpReceiverTest, TlsOfferedIsUsedAndItsCertificateChecked) {
    // The server offers TLS with a certificate nobody trusts: the receiver must not fall back to
    // sending the password in the clear, and must not accept the certificate.
    test::FtpServer tls_server(m_root, "gw", "pa ss", true);
    ASSERT_GT(tls_server.port(), 0);
    m_port = tls_server.port();
    replace(line(1));
    auto receiver = make_receiver();
    receiver->setup(config("0"));
    ASSERT_TRUE(dovrel::test::wait_until([&] { return m_log.size() >= 3; }, 20000));
    EXPECT_TRUE(m_log[1].starts_with("FTP-SMS-IN Error opening connection: ")) << m_log[1];
    // The failure must come from the certificate check, with no fallback to a plain login.
    EXPECT_NE(m_log[1].find("certificate"), std::string::npos) << m_log[1];
    EXPECT_TRUE(m_records.empty());
}

TEST_F(FtpReceiverTest, UseOffStartsNothing) {
    auto receiver = make_receiver();
    service::PortConfiguration c;
    // "use 0" must neither start a mirror nor log anything.
    c.pages.emplace_back("x0cdftp", "use 0 host 127.0.0.1");
    receiver->setup(c);
    EXPECT_FALSE(receiver->running());
    EXPECT_TRUE(m_log.empty());
    receiver->setup(config("0"));
    // running turns true as soon as setup returns, before any connection is made.
    EXPECT_TRUE(receiver->running());
    // stop ends the mirror at once, as at shutdown.
    receiver->stop();
    EXPECT_FALSE(receiver->running());
}

} // namespace
} // namespace dovrel::gateways
