// The executable started as a process: from a copy in the scratch folder, with intact, damaged and
// missing archives, without Tcl's installed script library and without standard channels.

#include "runtime/archive.h"
#include "runtime/archive_inflate.h"
#include "testsupport/port_device.h"
#include "testsupport/scratch_env.h"
#include "tools/archive/archive_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using archive::ArchiveWriter;
using archive::deflate_stream;

struct ProcessRun {
    int exit_code = -1;
    std::string err;
};

// Runs exe with args; close_std closes its standard input, output and error instead of capturing.
ProcessRun run(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env, bool close_std = false) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        if (close_std) {
            close(0);
            close(1);
            close(2);
        } else {
            dup2(pipe_fds[1], 2);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
        }
        close(pipe_fds[0]);
        if (close_std) close(pipe_fds[1]);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    ProcessRun result;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) result.err.append(buf, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    fs::permissions(path, fs::perms::owner_all);
}

std::string built_exe() { return test::binary_dir() + "/dovrel"; }

// A copy of the built executable with archive bytes in place of its own, with its modules beside it
// unless the case leaves them out.
std::string exe_with(const std::string& name, const std::string& archive_bytes, bool with_modules = true) {
    auto image = archive::read_image(built_exe());
    EXPECT_TRUE(image.ok()) << image.error();
    const std::string dir = test::make_scratch_subdir(name);
    const std::string exe = dir + "/dovrel";
    write_file(exe, image.value_or("") + archive_bytes);
    if (with_modules) {
        for (const char* module : {"dovrel-service.so", "dovrel-desktop.so"}) {
            fs::copy_file(test::binary_dir() + "/" + module, dir + "/" + module);
        }
    }
    return exe;
}

// The real archive (vfs/ and Tcl's library) plus a config.tcl that reports on the interpreter into
// the file named by DOVREL_E2E_OUT and ends the process with exit code 3, before any run mode.
std::string reporting_archive() {
    ArchiveWriter w;
    EXPECT_TRUE(w.add_tree(test::source_dir() + "/vfs", "").ok());
    EXPECT_TRUE(w.add_tree("/usr/share/tcltk/tcl8.6", "lib/tcl8.6").ok());
    EXPECT_TRUE(w.add_file("config.tcl", R"(
        if {![info exists ::env(DOVREL_E2E_OUT)]} return
        set out $::env(DOVREL_E2E_OUT)
        unset ::env(DOVREL_E2E_OUT)
        # config.tcl runs before init.tcl; load it to use packages here.
        uplevel #0 [list source [file join [info library] init.tcl]]
        set ok [expr {![catch {puts stdout out; flush stdout; puts stderr err; flush stderr}]}]
        set f [open $out w]
        puts $f [list [info nameofexecutable] [info library] [package require APPVERSION] [encoding system] $ok]
        close $f
        exit 3
    )", 0).ok());
    return w.build().value_or("");
}

TEST(Startup, ArchiveOfTheBuildStartsWithoutInstalledTclLibrary) {
    const std::string exe = exe_with("reporting", reporting_archive());
    const std::string out = fs::path(exe).parent_path() / "report.txt";
    ProcessRun r = run(exe, {}, {"TCL_LIBRARY=/nowhere", "DOVREL_E2E_OUT=" + out});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(read_file(out), exe + " " + exe + "/lib/tcl8.6 1.87 utf-8 1\n");
}

TEST(Startup, MissingStandardChannelsGoToTheNullDevice) {
    const std::string exe = exe_with("nostd", reporting_archive());
    const std::string out = fs::path(exe).parent_path() / "report.txt";
    ProcessRun r = run(exe, {"-MODE=SEND"}, {"TCL_LIBRARY=/nowhere", "DOVREL_E2E_OUT=" + out}, true);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(read_file(out), exe + " " + exe + "/lib/tcl8.6 1.87 utf-8 1\n") << "writes to stdout/stderr failed";
}

// The command lines below name COM1 but end before the port is claimed; should one ever get that far,
// it finds a device that cannot exist instead of the machine's /dev/ttyS0.
void com1_opens_no_device() {
    test::PortDevices devices;
    const platform::Registry registry;
    for (const auto run_as : {platform::RunAs::machine, platform::RunAs::desktop}) devices.give_none(registry, run_as, 1);
}

// The tool modes run in the executable alone; the others say which module they miss.
TEST(Startup, WithoutTheModulesOnlyTheirModesFail) {
    com1_opens_no_device();
    const std::string exe = exe_with("no_modules", reporting_archive(), false);
    const std::string dir = fs::path(exe).parent_path();
    const std::string out = dir + "/report.txt";
    ProcessRun tool = run(exe, {"-MODE=SEND"}, {"TCL_LIBRARY=/nowhere", "DOVREL_E2E_OUT=" + out});
    EXPECT_EQ(tool.exit_code, 3) << tool.err;
    for (const auto& [args, module] : {std::pair<std::vector<std::string>, std::string>{{}, "dovrel-desktop.so"},
                                       {{"-MODE=NTSVC", "COM1"}, "dovrel-service.so"}}) {
        ProcessRun missing = run(exe, args, {"TCL_LIBRARY=/nowhere", "DOVREL_E2E_OUT=" + out});
        EXPECT_EQ(missing.exit_code, 1) << module;
        EXPECT_EQ(missing.err, "Error in Corvane: can't load " + module + ": " + dir + "/" + module +
                                   ": cannot open shared object file: No such file or directory\n");
    }
}

const std::string minimal_boot = "proc tclInit {} { rename tclInit {}; uplevel #0 [list source $::tcl_library/init.tcl] }\n";

struct BrokenCase {
    const char* name;
    // Builds the bytes that replace the archive; "<exe>" in expected stands for the copy's path.
    std::string (*archive)();
    const char* expected;
};

class BrokenKit : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenKit, FailsWithItsText) {
    com1_opens_no_device();
    const std::string exe = exe_with(GetParam().name, GetParam().archive());
    std::string expected = GetParam().expected;
    if (auto at = expected.find("<exe>"); at != std::string::npos) expected.replace(at, 5, exe);
    // On standard error a line break of the message goes on in an indented continuation line.
    for (auto at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 1)) {
        expected.insert(at + 1, "    ");
    }
    // The executable, the service module and the desktop module each start the same way.
    for (const std::string mode : {"-MODE=SEND", "-MODE=NTSVC", "-MODE=DS"}) {
        ProcessRun r = run(exe, {mode, "COM1"}, {"TCL_LIBRARY=/nowhere"});
        EXPECT_EQ(r.exit_code, 1) << mode;
        EXPECT_EQ(r.err, "Error in Corvane: " + expected + "\n") << mode;
    }
}

std::string with_files(std::initializer_list<std::pair<std::string, std::string>> files) {
    ArchiveWriter w;
    for (const auto& [path, text] : files) EXPECT_TRUE(w.add_file(path, text, 0).ok());
    return w.build().value_or("");
}

std::string full_archive() {
    auto bytes = read_file(built_exe());
    auto image = archive::read_image(built_exe());
    return bytes.substr(image.value_or("").size());
}

INSTANTIATE_TEST_SUITE_P(Rows, BrokenKit, testing::Values(
    BrokenCase{"archive_less", [] { return std::string(); }, "\n  <exe> has no VFS data to start up"},
    BrokenCase{"truncated", [] { auto a = full_archive(); return a.substr(0, a.size() - 100); }, "\n  <exe> has no VFS data to start up"},
    BrokenCase{"header_corrupted", [] { auto a = full_archive(); a[1] = 'X'; return a; }, "archive header does not match its tail"},
    BrokenCase{"no_boot_in_root", [] { return with_files({{"lib/boot.tcl", minimal_boot}}); }, "\n  <exe> has no VFS data to start up"},
    BrokenCase{"two_boot_files", [] { return with_files({{"boot.tcl", minimal_boot}, {"boot.tcl", minimal_boot}}); }, "\n  <exe> has no VFS data to start up"},
    BrokenCase{"boot_without_contents", [] { return with_files({{"boot.tcl", ""}}); }, "no boot.tcl file"},
    BrokenCase{"boot_inflating_to_nothing", [] {
        ArchiveWriter w;
        EXPECT_TRUE(w.add_raw_file("boot.tcl", deflate_stream(""), 0, 0).ok());
        return w.build().value_or("");
    }, "empty boot.tcl"},
    BrokenCase{"no_script_library", [] { return with_files({{"boot.tcl", minimal_boot}}); }, "init: cannot find startup script"},
    BrokenCase{"script_library_corrupt", [] {
        ArchiveWriter w;
        EXPECT_TRUE(w.add_file("boot.tcl", minimal_boot, 0).ok());
        EXPECT_TRUE(w.add_raw_file("lib/tcl8.6/init.tcl", "\x78\x9c not deflate", 3000, 0).ok());
        return w.build().value_or("");
    }, "couldn't read file \"<exe>/lib/tcl8.6/init.tcl\": I/O error"},
    BrokenCase{"boot_raises_error", [] { return with_files({{"boot.tcl", "error {boot is broken}"}, {"lib/tcl8.6/init.tcl", "#"}}); }, "boot is broken"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel
