// Starting programs without fork: a waited program's outputs, exit and failures, and a detached
// program's session, channels and parent, checked on real programs (/bin/sh and the tools it runs).

#include "platform/child_program.h"
#include "platform/detached_program.h"
#include "platform/running_programs.h"
#include "testsupport/orphans_come_here.h"
#include "testsupport/scratch_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace dovrel::platform {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs sh -c script and waits for it (10 s at most).
ChildProgram run_shell(const std::string& script, size_t limit = 1 << 20) {
    auto started = ChildProgram::start("/bin/sh", {"-c", script}, limit);
    EXPECT_TRUE(started) << started.error();
    ChildProgram program = std::move(*started);
    EXPECT_TRUE(program.wait_for_end(10000));
    return program;
}

struct WaitedRow {
    const char* name;
    const char* script;
    const char* output;
    const char* error;
    int exit_code;
    bool crashed;
};

class WaitedProgram : public testing::TestWithParam<WaitedRow> {};

TEST_P(WaitedProgram, GivesOutputsAndEnd) {
    const WaitedRow& row = GetParam();
    ChildProgram program = run_shell(row.script);
    ASSERT_TRUE(program.ended());
    EXPECT_EQ(program.standard_output(), row.output);
    EXPECT_EQ(program.standard_error(), row.error);
    EXPECT_EQ(program.crashed(), row.crashed);
    if (!row.crashed) {
        EXPECT_EQ(program.exit_code(), row.exit_code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WaitedProgram,
    testing::Values(
        WaitedRow{"BothChannelsApart", "echo out; echo err >&2", "out\n", "err\n", 0, false},
        WaitedRow{"ExitStatus", "printf partial; exit 3", "partial", "", 3, false},
        WaitedRow{"StandardInputIsEmpty", "cat; echo end", "end\n", "", 0, false},
        WaitedRow{"KilledBySignalIsACrash", "kill -SEGV $$", "", "", 0, true},
        // The service ignores SIGPIPE; the program must see it at its default again (mask bit 13).
        WaitedRow{"SigpipeAtDefault",
                  "m=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); "
                  "[ $(( 0x$m & 0x1000 )) -eq 0 ] && echo default",
                  "default\n", "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProgramTest, LongOutputNeverBlocksAndIsCutAtTheLimit) {
    // Two megabytes on each channel: far more than a pipe holds, so the reading must go on while
    // the program writes; only the first 100 kB of each are kept.
    ChildProgram program = run_shell("head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 0", 100000);
    ASSERT_TRUE(program.ended());
    EXPECT_EQ(program.standard_output(), std::string(100000, '\0'));
    EXPECT_EQ(program.standard_error().size(), 100000u);
    EXPECT_EQ(program.exit_code(), 0);
}

TEST(ChildProgramTest, StartFailureNamesTheReason) {
    auto started = ChildProgram::start("/nonexistent/dovrel-program", {}, 100);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "execve: No such file or directory");
}

TEST(ChildProgramTest, WaitsOutAndKills) {
    auto started = ChildProgram::start("/bin/sleep", {"30"}, 100);
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(started->wait_for_end(50));
    const pid_t pid = started->pid();
    started->kill();
    EXPECT_TRUE(started->ended());
    EXPECT_TRUE(started->crashed());
    EXPECT_NE(::kill(pid, 0), 0);  // reaped: no such process any more
}

struct GroupRow {
    const char* name;
    // Ends the program as its owner does at a stop.
    std::function<void(ChildProgram&)> end;
};

void PrintTo(const GroupRow& row, std::ostream* out) { *out << row.name; }

class WaitedProgramGroup : public testing::TestWithParam<GroupRow> {};

// Regression: a stop ended only the program a rule waits for, not what it had started: a `sleep`
// under `sh -c 'trap "" TERM; sleep 31'` lived on under the system's first process.
TEST_P(WaitedProgramGroup, EndsWithWhatItStarted) {
    const test::OrphansComeHere orphans;
    const std::string report = test::make_scratch_subdir("program-group") + "/sleeper";
    auto started = ChildProgram::start(
        "/bin/sh", {"-c", "trap '' TERM; sleep 31 & echo $! > '" + report + ".tmp'; mv '" + report + ".tmp' '" + report + "'; wait"},
        100);
    ASSERT_TRUE(started) << started.error();
    ChildProgram& program = *started;
    ASSERT_TRUE(test::wait_until([&] { return ::access(report.c_str(), F_OK) == 0; }, 10000));
    const pid_t group = program.pid();
    const pid_t sleeper = std::stoi(read_file(report));
    {
        const RunningProgramEntry listed(program.pid(), "/bin/sh");
        GetParam().end(program);
    }
    ASSERT_TRUE(program.ended() || program.wait_for_end(10000));
    // What the program started is this process's orphan now: it ends and is reaped here.
    EXPECT_TRUE(test::wait_until([&] { return test::OrphansComeHere::group_ended(group); }, 10000))
        << "a process of the group " << group << " lives";
    const bool sleeper_lives = ::kill(sleeper, 0) == 0;
    EXPECT_FALSE(sleeper_lives) << "the program's own child (pid " << sleeper << ") lived on";
    if (sleeper_lives) {
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, WaitedProgramGroup,
    testing::Values(GroupRow{"KilledByItsOwner", [](ChildProgram& program) { program.kill(); }},
                    GroupRow{"EndedWithTheService", [](ChildProgram&) { (void)end_running_programs(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetachedProgramTest, RunsInItsOwnSessionAwayFromThisProcess) {
    const std::string dir = test::make_scratch_subdir("detached");
    const std::string report = dir + "/report";
    // The program says which session and parent it has and where its channels point.
    const std::string script =
        "exec > '" + report + ".tmp'; "
        "set -- $(sed 's/^.*) //' /proc/$$/stat); echo ppid=$2 sid=$4 self=$$; "
        "echo stdin=$(readlink /proc/self/fd/0) stderr=$(readlink /proc/self/fd/2); "
        "exec mv '" + report + ".tmp' '" + report + "'";
    ASSERT_TRUE(start_detached_program("/bin/sh", {"-c", script}));
    ASSERT_TRUE(test::wait_until([&] { return ::access(report.c_str(), F_OK) == 0; }, 10000));
    const std::string text = read_file(report);
    std::map<std::string, std::string> fields;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    // A session of its own (started by its leader, which has ended), handed to the system.
    EXPECT_NE(fields["sid"], std::to_string(::getsid(0))) << text;
    EXPECT_NE(fields["ppid"], std::to_string(::getpid())) << text;
    EXPECT_EQ(fields["stdin"], "/dev/null");
    EXPECT_EQ(fields["stderr"], "/dev/null");
    // Nothing of it is left for this process to reap.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// The descriptors of a program started by a caller without standard input and output that holds a
// descriptor it inherited without close-on-exec: "<fd> <target>", as /proc shows them. The program
// is bash, which lists its own descriptors through ls (bash redirects only in the child it starts).
std::set<std::string> descriptors_of_a_program_started_without_channels() {
    const std::string report = test::make_scratch_subdir("detached-fds") + "/fds";
    int inherited[2];
    if (::pipe(inherited) != 0) return {"pipe failed"};
    // The caller is a process of its own, so that this one keeps its channels.
    const pid_t caller = ::fork();
    if (caller == 0) {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::_exit(start_detached_program("/bin/bash", {"-c", "ls -l /proc/$$/fd > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", report})
                    ? 0
                    : 1);
    }
    ::close(inherited[1]);
    int status = 0;
    ::waitpid(caller, &status, 0);
    const bool listed = test::wait_until([&] { return ::access(report.c_str(), F_OK) == 0; }, 10000);
    ::close(inherited[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the start failed"};
    if (!listed) return {"no report"};
    std::set<std::string> found;
    std::istringstream text(read_file(report));
    for (std::string line; std::getline(text, line);) {
        // "lr-x------ 1 user group 64 Dec 17 05:00 0 -> /dev/null"
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const auto name = line.rfind(' ', arrow - 1);
        found.insert(line.substr(name + 1, arrow - name - 1) + " " + line.substr(arrow + 4));
    }
    return found;
}

// Regression: a caller with standard input and output closed started the program without them (its
// /dev/null landed on 0 and 1, close-on-exec), and a descriptor it inherited went along.
TEST(DetachedProgramTest, HasTheThreeChannelsAndNothingElseOfTheCaller) {
    EXPECT_EQ(descriptors_of_a_program_started_without_channels(),
              (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

TEST(DetachedProgramTest, StartFailureNamesTheReason) {
    auto started = start_detached_program("/nonexistent/dovrel-program", {"x"});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "execv: No such file or directory");
}

TEST(DetachedProgramTest, SignalHandlersOfThisProcessStayHere) {
    // A caught signal here is at its default in the program (the exec resets it), an ignored one
    // other than SIGPIPE stays ignored, as across fork and exec.
    const std::string dir = test::make_scratch_subdir("detached-signals");
    const std::string report = dir + "/signals";
    struct sigaction caught {};
    caught.sa_handler = [](int) {};
    struct sigaction old_usr1 {}, old_usr2 {}, old_pipe {};
    ::sigaction(SIGUSR1, &caught, &old_usr1);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR2, &ignored, &old_usr2);
    ::sigaction(SIGPIPE, &ignored, &old_pipe);
    auto started = start_detached_program(
        "/bin/sh", {"-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status > '" + report + ".tmp'; mv '" +
                              report + ".tmp' '" + report + "'"});
    ::sigaction(SIGUSR1, &old_usr1, nullptr);
    ::sigaction(SIGUSR2, &old_usr2, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(test::wait_until([&] { return ::access(report.c_str(), F_OK) == 0; }, 10000));
    const unsigned long long ignored_mask = std::stoull(read_file(report), nullptr, 16);
    EXPECT_EQ(ignored_mask & (1ULL << (SIGUSR1 - 1)), 0u);
    EXPECT_NE(ignored_mask & (1ULL << (SIGUSR2 - 1)), 0u);
    EXPECT_EQ(ignored_mask & (1ULL << (SIGPIPE - 1)), 0u);
}

} // namespace
} // namespace dovrel::platform
