#include "service/hosts/send_utility.h"

#include "platform/base_dirs.h"
#include "platform/ipc_server.h"
#include "platform/port_paths.h"
#include "platform/registry.h"
#include "runtime/tcl_values.h"
#include "testsupport/scratch_env.h"
#include "testsupport/silent_ipc_server.h"
#include "testsupport/thread_wait.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <future>
#include <optional>
#include <sstream>

namespace send_utility_test {

using namespace dovrel;
using namespace dovrel::platform;
using namespace dovrel::service;
namespace fs = std::filesystem;

namespace {

struct Run {
    int code;
    std::string out;
};

Run send(const std::vector<std::string>& args, std::chrono::milliseconds desktop_wait = kDefaultIpcTimeout) {
    std::string out;
    int code = run_send_utility(args, SendUtilityIo{[&](const std::string& line) { out += line + "\n"; }, desktop_wait});
    return {code, out};
}

std::vector<fs::path> files_in(const std::string& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir, ec)) files.push_back(f.path());
    return files;
}

class SendUtilityTest : public testing::Test {
protected:
    void SetUp() override {
        spool = port_paths(RunAs::machine, 3).spool_dir;
        fs::remove_all(spool);
        (void)Registry().delete_value(Hive::local_machine, kProductKey, "LastNT");
    }
    std::string spool;
};

} // namespace

TEST_F(SendUtilityTest, UsageWithoutArgumentsOrHelpSwitch) {
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"/?"}}) {
        auto run = send(args);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, send_usage_text());
        EXPECT_NE(run.out.find("\n    -via COMn\t\t    use service that uses a specific COM-port.\n"), std::string::npos);
    }
}

TEST_F(SendUtilityTest, SpoolFileForMachineService) {
    fs::create_directories(spool);
    auto run = send({"-via", "COM3:", "0123", "Hello"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "Spooling...\nMessage was queued for sending.\n");
    auto files = files_in(spool);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(dovrel::test::read_text_file(files[0].string()), "0123\n\nHello");
    EXPECT_NE(files[0].filename().string().front(), '.');
}

TEST_F(SendUtilityTest, AlertTravelsOnTheOptionLine) {
    fs::create_directories(spool);
    ASSERT_EQ(send({"-alert", "yes", "-via", "com3", "0123", "Hi"}).code, 0);
    auto files = files_in(spool);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(dovrel::test::read_text_file(files[0].string()), "0123\n-alert 1\nHi");
}

TEST_F(SendUtilityTest, LastNtIsTheDefaultPort) {
    fs::create_directories(spool);
    ASSERT_TRUE(Registry().write(Hive::local_machine, kProductKey, "LastNT", "COM3").ok());
    EXPECT_EQ(send({"0123", "Hello"}).code, 0);
    EXPECT_EQ(files_in(spool).size(), 1u);
}

TEST_F(SendUtilityTest, Failures) {
    auto no_port = send({"0123", "Hello"});
    EXPECT_EQ(no_port.code, 1);
    EXPECT_EQ(no_port.out, "Can't determine port.\nUse -via COMn: to specify it explicitly\n");

    auto no_dir = send({"-via", "COM3", "0123", "Hello"});
    EXPECT_EQ(no_dir.code, 1);
    EXPECT_EQ(no_dir.out, "Spooling...\nCan't write to spool directory. \nCheck if you have permissions to write to " +
                              spool + ".\n");

    EXPECT_EQ(send({"-via", "0123", "Hello"}).code, 1);  // an option word without its value
    EXPECT_EQ(send({"-service", "fax", "0123", "Hello"}).code, 1);

}

struct RefusedRow {
    const char* name;  // how the input was found
    std::vector<std::string> args;
    const char* message;
};

class SendUtilityRefuses : public SendUtilityTest, public testing::WithParamInterface<RefusedRow> {};

// Guards the spool file's lines: a recipient or option with a line break once wrote a forged "-alert 1"
// option line and changed the text.
TEST_P(SendUtilityRefuses, WritesNoSpoolFile) {
    fs::create_directories(spool);
    auto run = send(GetParam().args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find(GetParam().message), std::string::npos) << run.out;
    EXPECT_TRUE(files_in(spool).empty());
}

INSTANTIATE_TEST_SUITE_P(
    SendUtilityTest, SendUtilityRefuses,
    testing::Values(RefusedRow{"recipient_with_line_feed", {"-via", "COM3", "0123\n-alert 1\nforged", "Hello"},
                               "is not a phone number"},
                    RefusedRow{"recipient_with_carriage_return", {"-via", "COM3", "0123\r", "Hello"}, "is not a phone number"},
                    RefusedRow{"recipient_empty", {"-via", "COM3", "", "Hello"}, "is not a phone number"},
                    RefusedRow{"recipient_formatted", {"-via", "COM3", "(4930)123-456", "Hello"}, "is not a phone number"},
                    RefusedRow{"option_value_with_line_feed", {"-via", "COM3\n", "0123", "Hello"}, "line breaks"},
                    RefusedRow{"alert_value_with_line_feed", {"-alert", "yes\nx", "-via", "COM3", "0123", "Hello"},
                               "line breaks"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendUtilityTest, DesktopServiceGetsThePushCommand) {
    std::vector<std::string> received;
    IpcServer server({IpcCommand{"thread::send", 2, 2,
                                 [&](const std::vector<std::string>& words, const IpcReply& reply) {
                                     received = words;
                                     reply.result("");
                                 }}});
    ASSERT_TRUE(server.listen("dovrel.com4").ok());
    // The utility blocks on its answer, so it runs beside the event loop that serves it.
    auto result = std::async(std::launch::async, [] { return send({"-service", "desktop", "0123", "Hello you"}); });
    ASSERT_TRUE(dovrel::test::wait_until(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000, 5));
    auto run = result.get();
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out, "Message was queued for sending.\n");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1], "$thrdDb");
    EXPECT_EQ(tcl::split_list(received[2]).value(), (std::vector<std::string>{"push_sms", "0123", "Hello you"}));
}

enum class DesktopPeer {
    none,                        // no socket
    refuses,                     // a socket left behind, nobody listening
    never_accepts_then_closes,   // its process ends with the connection still waiting to be taken
    accepts_and_closes_unread,   // it crashes or stops before it reads
    reads_and_never_answers,     // held (kill -STOP) or busy
    reads_and_drops,             // it ends after reading the request whole
};

struct UnansweredRow {
    const char* name;
    DesktopPeer peer;
    std::chrono::milliseconds wait;  // for the answer: longer where the peer's drop ends it
    int code;
    const char* out;
};

void PrintTo(const UnansweredRow& row, std::ostream* out) { *out << row.name; }

class SendUtilityDesktopFails : public SendUtilityTest, public testing::WithParamInterface<UnansweredRow> {};

// A socket file that nobody listens on, as a desktop process that crashed leaves it.
void leave_dead_socket(const std::string& name) {
    const std::string path = ipc_socket_dir().value() + "/" + ipc_socket_name(name).value();
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Guards a retry that sent a message twice: a desktop service that had the whole request but did not
// answer in time (its process held, kill -STOP) was reported as not reached, "Is it really running?",
// with the exit code of every failure, and it sent the message once it ran on. Guards as well the
// opposite: a desktop process that ended with the request unread (closed without reading it, or never
// took the connection) was reported as having the message, and the user was told not to send it
// again though it was lost.
TEST_P(SendUtilityDesktopFails, SaysWhetherTheMessageWasHandedOver) {
    const UnansweredRow& row = GetParam();
    std::optional<dovrel::test::SilentIpcServer> server;
    if (row.peer == DesktopPeer::refuses) {
        leave_dead_socket("dovrel.com4");
    } else if (row.peer != DesktopPeer::none) {
        server.emplace("dovrel.com4");
        ASSERT_TRUE(server->listening());
    }
    std::atomic<pid_t> utility_thread{0};
    auto result = std::async(std::launch::async, [&row, &utility_thread] {
        utility_thread = ::gettid();
        return send({"-service", "desktop", "-via", "COM4", "0123", "while held"}, row.wait);
    });
    // The utility has written its request whole and waits for the answer.
    const auto waits_for_answer = [&utility_thread] { return dovrel::test::wait_for_poll_of(utility_thread, std::chrono::seconds(30)); };
    std::optional<Frame> request;
    bool request_written = true;
    switch (row.peer) {
    case DesktopPeer::none:
    case DesktopPeer::refuses:
        break;
    case DesktopPeer::never_accepts_then_closes:
        request_written = waits_for_answer();
        server->close();
        break;
    case DesktopPeer::accepts_and_closes_unread:
        request_written = server->accept_client(std::chrono::seconds(30)) &&
                          server->client_wrote_within(std::chrono::seconds(30)) &&
                          waits_for_answer();
        server->drop_client();
        break;
    case DesktopPeer::reads_and_never_answers:
    case DesktopPeer::reads_and_drops:
        if (server->accept_client(std::chrono::seconds(30))) request = server->read_request(std::chrono::seconds(30));
        if (request && row.peer == DesktopPeer::reads_and_drops) server->drop_client();
        request_written = request.has_value();
        break;
    }
    const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (server) server->close();  // wakes a utility that still waits
    if (row.peer == DesktopPeer::refuses) ::unlink((ipc_socket_dir().value() + "/dovrel.com4").c_str());
    ASSERT_TRUE(ended);
    ASSERT_TRUE(request_written) << "the utility did not write its request";
    const auto run = result.get();
    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(run.out, row.out);
    if (request) {
        EXPECT_NE(request->payload.find("push_sms 0123 {while held}"), std::string::npos) << request->payload;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SendUtilityTest, SendUtilityDesktopFails,
    testing::Values(
        UnansweredRow{"no_service", DesktopPeer::none, std::chrono::seconds(30), 1,
                      "no server named \"dovrel.com4\": Can't connect to the desktop service. Is it really running?\n"},
        UnansweredRow{"service_crashed_before", DesktopPeer::refuses, std::chrono::seconds(30), 1,
                      "no server named \"dovrel.com4\": Can't connect to the desktop service. Is it really running?\n"},
        // The steps that found the fault: a stand-in that never takes the connection, then ends.
        UnansweredRow{"service_ended_before_accepting", DesktopPeer::never_accepts_then_closes, std::chrono::seconds(30), 1,
                      "server \"dovrel.com4\" closed the connection without reading the request: Can't connect to the "
                      "desktop service. Is it really running?\n"},
        // The steps that found the fault: a stand-in that takes the connection and closes it unread.
        UnansweredRow{"service_ended_before_reading", DesktopPeer::accepts_and_closes_unread, std::chrono::seconds(30), 1,
                      "server \"dovrel.com4\" closed the connection without reading the request: Can't connect to the "
                      "desktop service. Is it really running?\n"},
        UnansweredRow{"service_held", DesktopPeer::reads_and_never_answers, std::chrono::milliseconds(500), kSendExitUnconfirmed,
                      "no answer from \"dovrel.com4\" in time: The desktop service may have the message but did not "
                      "confirm it. It may still be sent: do not send it again.\n"},
        UnansweredRow{"service_ended_without_answer", DesktopPeer::reads_and_drops, std::chrono::seconds(30), kSendExitUnconfirmed,
                      "server \"dovrel.com4\" closed the connection without an answer: The desktop service may have "
                      "the message but did not confirm it. It may still be sent: do not send it again.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendUtilityTest, CleanEmptiesOnlyPortSpoolFolders) {
    fs::create_directories(spool);
    std::ofstream(spool + "a") << "x";
    const std::string base = machine_spool_root() + "/sessionCOM3.dvr";
    std::ofstream(base) << "rules";
    auto run = send({"-clean"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "Cleaning the spool.\n");
    EXPECT_TRUE(files_in(spool).empty());
    EXPECT_TRUE(fs::exists(base));
}

// Guards a mistyped option ("-vai COM3"): it was ignored without a word, and the message went out
// through the last started port instead.
TEST_F(SendUtilityTest, UnknownOptionIsNamed) {
    fs::create_directories(spool);
    auto run = send({"-vai", "COM3", "-via", "COM3", "0123", "Hello"});
    EXPECT_NE(run.out.find("Ignoring unknown option -vai"), std::string::npos) << run.out;
}

// Guards -clean as a user who may not clean: it said "Cleaning the spool." and ended with 0 having
// removed nothing.
TEST_F(SendUtilityTest, CleanThatRemovesNothingSaysSoAndFails) {
    fs::create_directories(spool);
    std::ofstream(spool + "a") << "x";
    if (::geteuid() != 0) {
        ::chmod(spool.c_str(), 0555);  // its files cannot be removed
        auto run = send({"-clean"});
        ::chmod(spool.c_str(), 0755);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.out.find("Can't clean the spool:"), std::string::npos) << run.out;
    } else {
        // Root may remove anything: the utility runs as another user in a child process.
        ::chmod(machine_root().c_str(), 0755);
        ::chmod(dovrel::test::scratch_dir().c_str(), 0755);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setuid(65534) != 0) ::_exit(99);
            ::_exit(run_send_utility({"-clean"}, SendUtilityIo{[](const std::string&) {}}));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(machine_root().c_str(), 0700);
        ::chmod(dovrel::test::scratch_dir().c_str(), 0700);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    EXPECT_TRUE(fs::exists(spool + "a"));
}

} // namespace send_utility_test
