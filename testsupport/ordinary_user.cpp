/*
 * Reruns the current gtest test in a child process of the same binary under setpriv, with uid and
 * gid 65534 and no supplementary groups. It captures the child's combined output and turns its
 * status into an exit code.
 */
#include "testsupport/ordinary_user.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace dovrel::test {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string quoted(const std::string& text) {
    std::string out = "'";
    // Single-quotes the text for the shell; each inner quote becomes '\'' so it's becomes
    // 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

OrdinaryUserRun rerun_current_test_as_nobody() {
    OrdinaryUserRun run;
    if (!std::filesystem::exists(kSetpriv)) {
        run.output = std::string(kSetpriv) + " is missing (util-linux)";
        return run;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The filter selects just this test, as Suite.Name.
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string(kSetpriv) + " --reuid=65534 --regid=65534 --clear-groups " + quoted(self) +
                                " " + quoted("--gtest_filter=" + filter) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        run.output = "cannot start " + command;
        return run;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.started = true;
    // A child ended by a signal gets 128 plus the signal number, e.g. 137 for signal 9.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A filter that matched nothing would pass without having run the test.
    if (run.output.find("[  PASSED  ] 1 test") == std::string::npos && run.exit_code == 0) run.exit_code = 1;
    return run;
}

} // namespace dovrel::test
