#include "platform/ipc_client.h"
#include "platform/ipc_server.h"
#include "platform/ipc_wire.h"
#include "testsupport/scratch_env.h"
#include "testsupport/silent_ipc_server.h"
#include "testsupport/thread_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <tuple>

using namespace dovrel::platform;
using namespace std::chrono_literals;

namespace {

// Runs a blocking client call on another thread while this thread's event loop serves.
template <typename Fn>
auto while_serving(Fn fn) {
    auto future = std::async(std::launch::async, fn);
    while (future.wait_for(2ms) != std::future_status::ready) QCoreApplication::processEvents();
    return future.get();
}

class IpcTest : public testing::Test {
protected:
    IpcTest()
        : m_server({
              {"PleaseRereadConfig", 0, 0, [this](const auto& words, const IpcReply& reply) {
                   m_calls.push_back(words);
                   reply.result("reread");
               }},
              {"::pass_outgoing", 1, 1, [this](const auto& words, const IpcReply& reply) {
                   m_calls.push_back(words);
                   reply.result("queued " + words[1]);
               }},
              {"later", 0, 0, [this](const auto& words, const IpcReply& reply) {
                   m_calls.push_back(words);
                   QTimer::singleShot(20, [reply] { reply.result("late answer"); });
               }},
              {"fail", 0, 0, [](const auto&, const IpcReply& reply) { reply.error("it failed"); }},
              {"never", 0, 0, [](const auto&, const IpcReply&) {}},
          }) {
        dovrel::Status listening = m_server.listen("dovrel.COM1");
        EXPECT_TRUE(listening.ok()) << listening.error();
    }
    IpcServer m_server;
    std::vector<std::vector<std::string>> m_calls;
};

} // namespace

TEST_F(IpcTest, NamesAreUniqueAndCompareWithoutCase) {
    EXPECT_EQ(m_server.name(), "dovrel.com1");
    EXPECT_TRUE(ipc_server_exists("DOVREL.com1"));
    EXPECT_FALSE(ipc_server_exists("dovrel.com2"));
    IpcServer second({});
    EXPECT_EQ(second.listen("dovrel.com1").error(), "server name \"dovrel.com1\" is in use");
    EXPECT_FALSE(second.listen("../x").ok());
    m_server.close();
    EXPECT_FALSE(ipc_server_exists("dovrel.com1"));
    EXPECT_TRUE(second.listen("Dovrel.Com1").ok());  // free again once closed
}

TEST_F(IpcTest, AnswersResultsAndErrors) {
    EXPECT_EQ(while_serving([] { return ipc_send("dovrel.com1", "PleaseRereadConfig"); }).value_or("?"), "reread");
    EXPECT_EQ(while_serving([] { return ipc_send("DOVREL.COM1", "::pass_outgoing {0123 {Hello there}}"); })
                  .value_or("?"),
              "queued 0123 {Hello there}");
    EXPECT_EQ(while_serving([] { return ipc_send("dovrel.com1", "fail"); }).error(), "it failed");
    EXPECT_EQ(while_serving([] { return ipc_send("dovrel.com1", "later"); }).value_or("?"), "late answer");
    auto none = while_serving([] { return ipc_send("dovrel.com9", "PleaseRereadConfig"); });
    EXPECT_EQ(none.error(), "no server named \"dovrel.com9\"");
}

struct RefusedLine {
    const char* name;
    const char* line;
    const char* error;
};
class IpcRefused : public IpcTest, public testing::WithParamInterface<RefusedLine> {};

// Rows: command lines another local program could send; none may run anything.
TEST_P(IpcRefused, ErrorAndNothingRuns) {
    const std::string line = GetParam().line;
    auto answer = while_serving([&] { return ipc_send("dovrel.com1", line); });
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), GetParam().error);
    EXPECT_TRUE(m_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IpcRefused,
    testing::Values(
        RefusedLine{"not_in_table", "exit 1", "invalid command name \"exit\""},
        RefusedLine{"script_in_brackets", "[exec touch /tmp/x]", "invalid command name \"[exec\""},
        RefusedLine{"command_after_semicolon", "PleaseRereadConfig;exit", "invalid command name \"PleaseRereadConfig;exit\""},
        RefusedLine{"case_differs", "pleasereReadconfig", "invalid command name \"pleasereReadconfig\""},
        RefusedLine{"too_many_args", "PleaseRereadConfig now", "wrong # args for \"PleaseRereadConfig\""},
        RefusedLine{"too_few_args", "::pass_outgoing", "wrong # args for \"::pass_outgoing\""},
        RefusedLine{"unbalanced_brace", "::pass_outgoing {0123", "unmatched open brace in list"},
        RefusedLine{"empty", "", "empty command"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpcTest, PostDoesNotWaitAndTheCommandStillRuns) {
    ASSERT_TRUE(ipc_post("dovrel.com1", "::pass_outgoing {a b}").ok());  // same thread: must not block
    for (int i = 0; i < 500 && m_calls.empty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0], (std::vector<std::string>{"::pass_outgoing", "a b"}));
    EXPECT_FALSE(ipc_post("dovrel.com7", "x").ok());
}

// Guards against a local flood of connections: the server takes them at a bounded pace, says so once,
// and every waiting client is still served.
TEST_F(IpcTest, FloodOfConnectionsIsTakenAtABoundedPaceAndLoggedOnce) {
    std::vector<std::string> lines;
    m_server.set_log([&](const std::string& topic, const std::string& text) { lines.push_back(topic + " " + text); });
    m_server.set_accept_limits(10, 64);
    std::vector<std::chrono::steady_clock::time_point> served;
    IpcServer counting({{"count", 0, 0, [&](const auto&, const IpcReply& reply) {
                             served.push_back(std::chrono::steady_clock::now());
                             reply.result("ok");
                         }}});
    ASSERT_TRUE(counting.listen("dovrel.com2").ok());
    counting.set_log([&](const std::string& topic, const std::string& text) { lines.push_back(topic + " " + text); });
    counting.set_accept_limits(10, 64);

    constexpr int kClients = 30;
    auto answers = while_serving([] {
        std::vector<std::future<dovrel::Result<std::string>>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::async(std::launch::async, [] { return ipc_send("dovrel.com2", "count"); }));
        }
        int ok = 0;
        for (auto& client : clients) {
            auto answer = client.get();
            if (answer.value_or("") == "ok") ++ok;
            else ADD_FAILURE() << answer.error();
        }
        return ok;
    });
    EXPECT_EQ(answers, kClients);
    ASSERT_EQ(served.size(), static_cast<std::size_t>(kClients));
    // Ten a second: thirty connections span at least two full seconds.
    EXPECT_GE(served.back() - served.front(), 1900ms);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "MISC IPC server \"dovrel.com2\" is flooded: more than 10 connections a second or 64 open at once;"
                        " the others wait their turn");
    // The other server was not touched and said nothing.
    EXPECT_EQ(while_serving([] { return ipc_send("dovrel.com1", "PleaseRereadConfig"); }).value_or("?"), "reread");
    EXPECT_EQ(lines.size(), 1u);
}

// Guards against a flood that ends a server's service for good: a connection whose client ended
// while it waited its turn (a look whether the server is there, a post that was sent whole) was taken
// without ever being let go, and once as many as may be open at once had gathered, the server took
// no connection again. A desktop service that the editor's and a test's looks flooded so never took
// Stop service.
TEST_F(IpcTest, ConnectionsThatEndedWhileWaitingTheirTurnAreLetGo) {
    m_server.set_accept_limits(10, 3);
    constexpr int kLooks = 40;
    EXPECT_EQ(while_serving([] {
                  int seen = 0;
                  for (int i = 0; i < kLooks; ++i) seen += ipc_server_exists("dovrel.com1") ? 1 : 0;
                  return seen;
              }),
              kLooks);
    EXPECT_TRUE(while_serving([] { return ipc_post("dovrel.com1", "PleaseRereadConfig"); }).ok());
    // Forty looks at ten a second, then the post.
    QDeadlineTimer deadline(30000);
    while (m_calls.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_calls.size(), 1u) << "the post behind the looks was not served in 30 s";
    EXPECT_EQ(while_serving([] { return ipc_send("dovrel.com1", "PleaseRereadConfig", 10s); }).value_or("?"), "reread");
}

TEST_F(IpcTest, WaitingSendGivesUpAfterItsTimeout) {
    auto answer = while_serving([] { return ipc_send("dovrel.com1", "never", 100ms); });
    EXPECT_EQ(answer.error(), "no answer from \"dovrel.com1\" in time");
}

// Guards the clients against a server that stopped taking connections (its event loop held up, as
// in a stop that waits for its threads): once its queue of waiting connections was full, a connect
// waited until the server took one again, however long, and with it the editor's panel or a test
// that only asked whether the server was there.
TEST_F(IpcTest, ServerThatTakesNoConnectionsHoldsNoClientUp) {
    const auto dir = ipc_socket_dir();
    const auto socket_name = ipc_socket_name("dovrel.COM7");
    ASSERT_TRUE(dir.ok() && socket_name.ok());
    const std::string path = *dir + "/" + *socket_name;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // and never accepts
    auto clients = std::async(std::launch::async, [] {
        int seen = 0;
        for (int i = 0; i < 20; ++i) seen += ipc_server_exists("dovrel.com7") ? 1 : 0;
        const auto post = ipc_post("dovrel.com7", "PleaseRereadConfig");
        const auto send = ipc_send("dovrel.com7", "PleaseRereadConfig", 200ms);
        return std::tuple{seen, post.ok(), send.ok() ? std::string() : send.error()};
    });
    const bool ended = clients.wait_for(30s) == std::future_status::ready;
    ::close(listener);  // wakes a connect that still waits
    ::unlink(path.c_str());
    ASSERT_TRUE(ended) << "a client waited for the server to take its connection";
    const auto [seen, posted, send_error] = clients.get();
    EXPECT_EQ(seen, 20) << "a server with a full queue was taken for gone";
    EXPECT_FALSE(posted);
    EXPECT_EQ(send_error, "server \"dovrel.com7\" takes no connections now");
}

enum class Silence { never_reads, never_accepts_then_closes, closes_unread, reads_and_never_answers, reads_and_drops };

struct SilentRow {
    const char* name;
    bool post;                        // ipc_post (its own time limit), else ipc_send
    size_t size;                      // of the command line
    std::chrono::milliseconds limit;  // of the ipc_send: longer where the server's drop ends it
    Silence server;
    const char* error;
    dovrel::ErrorCode code;  // unanswered: the server had the whole request, so it may still carry it out
};

void PrintTo(const SilentRow& row, std::ostream* out) { *out << row.name; }

class IpcSilentServer : public testing::TestWithParam<SilentRow> {};

// Guards the time limit of every call through the write and the read: the write was blocking, and a
// post larger than the socket's buffer to a server whose process was held (kill -STOP) never returned.
// Guards as well a request that the server dropped unread (it ended before reading it, or before
// taking the connection): it was reported as one that the server may still carry out.
TEST_P(IpcSilentServer, CallEndsWithinItsLimitAndSaysWhy) {
    const SilentRow& row = GetParam();
    dovrel::test::SilentIpcServer server("dovrel.com7");
    ASSERT_TRUE(server.listening());
    std::atomic<pid_t> client_thread{0};
    auto client = std::async(std::launch::async, [&row, &client_thread] {
        client_thread = ::gettid();
        const std::string line(row.size, 'x');
        if (row.post) return std::pair{ipc_post("dovrel.com7", line).error(), dovrel::ErrorCode::none};
        const auto sent = ipc_send("dovrel.com7", line, row.limit);
        return std::pair{sent.error(), sent.error_code()};
    });
    // The client has written its request whole and waits for the answer.
    const auto waits_for_answer = [&client_thread] { return dovrel::test::wait_for_poll_of(client_thread, std::chrono::seconds(30)); };
    bool served = true;
    switch (row.server) {
    case Silence::never_accepts_then_closes:
        served = waits_for_answer();
        server.close();
        break;
    case Silence::closes_unread:
        served = server.accept_client(30s) && server.client_wrote_within(30s) && waits_for_answer();
        server.drop_client();
        break;
    case Silence::never_reads:
        served = server.accept_client(30s);
        break;
    case Silence::reads_and_never_answers:
    case Silence::reads_and_drops:
        served = server.accept_client(30s) && server.read_request(30s).has_value();
        if (served && row.server == Silence::reads_and_drops) server.drop_client();
        break;
    }
    const bool ended = client.wait_for(30s) == std::future_status::ready;
    server.close();  // wakes a client that still waits
    ASSERT_TRUE(served);
    ASSERT_TRUE(ended) << "the call outlived its time limit";
    const auto [error, code] = client.get();
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(code, row.code);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IpcSilentServer,
    testing::Values(
        SilentRow{"post_larger_than_the_socket_buffer", true, kMaxIpcFrame - 1, 0ms, Silence::never_reads,
                  "server \"dovrel.com7\" did not take the request in time", dovrel::ErrorCode::none},
        SilentRow{"send_larger_than_the_socket_buffer", false, kMaxIpcFrame - 1, 300ms, Silence::never_reads,
                  "server \"dovrel.com7\" did not take the request in time", dovrel::ErrorCode::none},
        SilentRow{"send_never_accepted", false, 100, 30s, Silence::never_accepts_then_closes,
                  "server \"dovrel.com7\" closed the connection without reading the request", dovrel::ErrorCode::none},
        SilentRow{"send_closed_unread", false, 100, 30s, Silence::closes_unread,
                  "server \"dovrel.com7\" closed the connection without reading the request", dovrel::ErrorCode::none},
        SilentRow{"send_read_and_never_answered", false, 100, 300ms, Silence::reads_and_never_answers,
                  "no answer from \"dovrel.com7\" in time", dovrel::ErrorCode::unanswered},
        SilentRow{"send_read_and_dropped", false, 100, 30s, Silence::reads_and_drops,
                  "server \"dovrel.com7\" closed the connection without an answer",
                  dovrel::ErrorCode::unanswered}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpcTest, FindsTheFirstLiveServerMatchingAPattern) {
    IpcServer editor({});
    IpcServer com2({});
    ASSERT_TRUE(editor.listen("dovrelEditor").ok());
    ASSERT_TRUE(com2.listen("dovrel.com2").ok());
    // A socket left by a crashed process: listed, but nobody answers.
    auto dir = ipc_socket_dir();
    ASSERT_TRUE(dir.ok());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string stale = *dir + "/dovrel.com0";
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    EXPECT_EQ(ipc_find_server("dovrel.*").value_or("?"), "dovrel.com1");
    EXPECT_EQ(ipc_find_server("DOVREL.COM2").value_or("?"), "dovrel.com2");
    EXPECT_EQ(ipc_find_server("dovrelEditor").value_or("?"), "dovreleditor");
    EXPECT_FALSE(ipc_find_server("BrannickHelp.*").ok());
    EXPECT_FALSE(ipc_server_exists("dovrel.com0"));
    // The stale socket does not keep a new server from its name.
    IpcServer com0({});
    EXPECT_TRUE(com0.listen("dovrel.com0").ok());
    EXPECT_EQ(ipc_find_server("dovrel.*").value_or("?"), "dovrel.com0");
}

TEST_F(IpcTest, SocketFolderOpenToOthersIsRefused) {
    auto dir = ipc_socket_dir();
    ASSERT_TRUE(dir.ok());
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(dir->c_str(), 0755);
    EXPECT_FALSE(ipc_socket_dir().ok());
    EXPECT_FALSE(ipc_server_exists("dovrel.com1"));
    ::chmod(dir->c_str(), 0700);
}

// Guards the peer check: even when the folder's mode lets another user reach the socket,
// a client of another uid gets an error and the command does not run.
TEST_F(IpcTest, ClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged user 'nobody'";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    // Open the way to the socket for the other user (the folders are ours alone otherwise).
    const std::string run = std::getenv("XDG_RUNTIME_DIR");
    const std::vector<std::string> folders = {dovrel::test::scratch_dir(), run, run + "/dovrel"};
    for (const auto& folder : folders) ::chmod(folder.c_str(), 0711);
    ::chmod(m_server.socket_path().c_str(), 0777);

    const auto probe = [&](bool as_other) {
        QProcess process;
        if (as_other) {
            process.setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
            });
        }
        process.start(IPC_PROBE, {QString::fromStdString(m_server.socket_path()), "PleaseRereadConfig"});
        while (process.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process.waitForFinished(5);
        }
        return std::pair{process.exitCode(), process.readAllStandardOutput().trimmed().toStdString()};
    };
    const auto [other_code, other_text] = probe(true);
    EXPECT_EQ(other_code, 1) << other_text;
    EXPECT_EQ(other_text, "permission denied: the client runs as another user");
    EXPECT_TRUE(m_calls.empty());
    // The same probe as ourselves gets through: the refusal above came from the uid check.
    const auto [own_code, own_text] = probe(false);
    EXPECT_EQ(own_code, 0);
    EXPECT_EQ(own_text, "reread");

    for (const auto& folder : folders) ::chmod(folder.c_str(), 0700);
}
