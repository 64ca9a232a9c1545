// Run-mode dispatch on the raw command line, and the failure texts of start-up.

#include "runtime/run_modes.h"
#include "runtime/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dovrel {
namespace {

// Returns 7 so the tests can see run_mode hand back the mode's own exit code.
int mode_main(int, char**, std::vector<std::string>) { return 7; }
// The 1500-character message is longer than the 1024 characters that run_mode keeps.
int throwing_main(int, char**, std::vector<std::string>) { throw std::runtime_error(std::string(1500, 'e')); }

const RunMode table[] = {
    {"-MODE=HELP", mode_main}, {"-MODE=DS", mode_main},      {"-MODE=NTSVC", mode_main},
    {"-MODE=SEND", mode_main}, {"-MODE=UPGRADE", mode_main}, {"-MODE=UNINSTALL", throwing_main},
    {nullptr, mode_main},
};

struct DispatchCase {
    const char* name;
    std::vector<std::string> argv;
    const char* mode;  // switch chosen, "" for the default mode
    std::vector<std::string> args;
};

class Dispatch : public testing::TestWithParam<DispatchCase> {};

// Builds a null-terminated argv but passes its count without the terminator, as a real main
// receives it.
TEST_P(Dispatch, ChoosesModeAndArgs) {
    std::vector<char*> argv;
    for (const auto& a : GetParam().argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const ModeChoice choice = choose_run_mode(table, int(argv.size() - 1), argv.data());
    ASSERT_NE(choice.mode, nullptr);
    EXPECT_EQ(choice.mode->switch_text ? choice.mode->switch_text : "", std::string(GetParam().mode));
    EXPECT_EQ(choice.args, GetParam().args);
}

// In the rows, only argv[1] can be a switch, and only on an exact, case-sensitive match. A matched
// switch is dropped from args, while the default mode keeps every argument after the program name.
INSTANTIATE_TEST_SUITE_P(Rows, Dispatch, testing::Values(
    DispatchCase{"desktop_service_with_port", {"dovrel", "-MODE=DS", "COM1"}, "-MODE=DS", {"COM1"}},
    DispatchCase{"lower_case_is_no_switch", {"dovrel", "-mode=ds", "COM1"}, "", {"-mode=ds", "COM1"}},
    DispatchCase{"rule_file_alone", {"dovrel", "/home/u/rules/a.dvr"}, "", {"/home/u/rules/a.dvr"}},
    DispatchCase{"no_arguments", {"dovrel"}, "", {}},
    DispatchCase{"switch_without_port", {"dovrel", "-MODE=DS"}, "-MODE=DS", {}},
    DispatchCase{"send_keeps_its_arguments", {"dovrel", "-MODE=SEND", "-alert", "+4912345", "hello world"}, "-MODE=SEND", {"-alert", "+4912345", "hello world"}},
    DispatchCase{"help_topic", {"dovrel", "-MODE=HELP", "Rules"}, "-MODE=HELP", {"Rules"}},
    DispatchCase{"service_host", {"dovrel", "-MODE=NTSVC", "COM3"}, "-MODE=NTSVC", {"COM3"}},
    DispatchCase{"upgrade", {"dovrel", "-MODE=UPGRADE"}, "-MODE=UPGRADE", {}},
    DispatchCase{"no_abbreviation", {"dovrel", "-MODE=D", "COM1"}, "", {"-MODE=D", "COM1"}},
    DispatchCase{"switch_not_first", {"dovrel", "x", "-MODE=DS"}, "", {"x", "-MODE=DS"}},
    DispatchCase{"trailing_blank_is_no_switch", {"dovrel", "-MODE=DS ", "COM1"}, "", {"-MODE=DS ", "COM1"}}),
    [](const auto& info) { return std::string(info.param.name); });

std::string g_title, g_text;
// Stands in for the error reporter, keeping the last title and text for the checks below.
void record(const std::string& title, const std::string& text) {
    g_title = title;
    g_text = text;
}

TEST(RunMode, RunsTheModeWithItsArgs) {
    // table[0] is the HELP entry with mode_main, so 7 comes straight from the mode.
    ModeChoice c{&table[0], {"topic"}};
    EXPECT_EQ(run_mode(c, 0, nullptr, record), 7);
}

TEST(RunMode, TopLevelErrorIsCutAt1024) {
    // table[5] is the UNINSTALL entry, whose throwing_main ends in exit code 1 and a report.
    ModeChoice c{&table[5], {}};
    EXPECT_EQ(run_mode(c, 0, nullptr, record), 1);
    EXPECT_EQ(g_title, "Error in startup script");
    // Of the 1500 characters thrown, the first 1024 are kept and " ..." is appended.
    EXPECT_EQ(g_text, std::string(1024, 'e') + " ...");
}

TEST(StartupTexts, ErrorTextCut) {
    EXPECT_EQ(cut_error_text(std::string(1024, 'x')), std::string(1024, 'x'));
    // Exactly 1024 characters pass unchanged, and one more triggers the cut.
    EXPECT_EQ(cut_error_text(std::string(1025, 'x')), std::string(1024, 'x') + " ...");
}

// Collects the variadic arguments into a va_list, since format_panic takes one.
std::string panic_text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = format_panic(format, args);
    va_end(args);
    return text;
}

TEST(StartupTexts, PanicMessageFormattedAndCut) {
    EXPECT_EQ(panic_text("bad %s %d", "thing", 42), "bad thing 42");
    // A 2000-character argument yields exactly 1023 characters, a different length from
    // cut_error_text's 1024 plus suffix.
    EXPECT_EQ(panic_text("%s", std::string(2000, 'p').c_str()).size(), 1023u);
}

} // namespace
} // namespace dovrel
