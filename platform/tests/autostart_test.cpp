/*
 * Tests the Autostart desktop-entry store in a scratch folder. The parameter rows check how Exec
 * values are quoted and parsed back. The other tests cover writing, reading with any letter case,
 * listing, overwriting and removing entries, and the default folder under XDG_CONFIG_HOME.
 */
#include "platform/autostart.h"
#include "platform/file_util.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace autostart_test {

using namespace dovrel::platform;

// One table row: a test name, the command words, and the exact Exec text expected for them.
struct ExecRow {
    const char* name;
    std::vector<std::string> words;
    const char* exec;
};

class DesktopExec : public testing::TestWithParam<ExecRow> {};

// Rows: the Exec quoting of the desktop entry format (a word's quote escapes, then the string escape).
TEST_P(DesktopExec, QuotesAndParsesBack) {
    auto exec = desktop_exec_value(GetParam().words);
    ASSERT_TRUE(exec.ok()) << exec.error();
    EXPECT_EQ(*exec, GetParam().exec);
    // Parsing the produced text must give back the same words, so quoting and parsing are checked
    // as inverses.
    EXPECT_EQ(parse_desktop_exec_value(*exec).value_or({}), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Words, DesktopExec,
    testing::Values(ExecRow{"desktop_service", {"/usr/bin/dovrel", "-MODE=DS", "COM1"},
                            R"("/usr/bin/dovrel" "-MODE=DS" "COM1")"},
                    ExecRow{"blank_in_path", {"/opt/my apps/dovrel"}, R"("/opt/my apps/dovrel")"},
                    ExecRow{"shell_characters", {"/x", "$HOME", "`id`", "a\"b"}, R"("/x" "\\$HOME" "\\`id\\`" "a\\"b")"},
                    ExecRow{"backslash", {"/x", "a\\b"}, R"("/x" "a\\\\b")"},
                    ExecRow{"percent_is_no_field_code", {"/x", "%f"}, R"("/x" "%%f")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Autostart, WritesReadsEnumeratesAndRemovesEntries) {
    const std::string dir = dovrel::test::make_scratch_subdir("autostart");
    const Autostart autostart(dir);
    const std::vector<std::string> com1 = {"/usr/bin/dovrel", "-MODE=DS", "COM1"};
    ASSERT_TRUE(autostart.write("dovrel.COM1", com1).ok());
    ASSERT_TRUE(autostart.write("dovrel.COM2", {"/usr/bin/dovrel", "-MODE=DS", "COM2"}).ok());
    // A foreign .desktop file in the same folder must not appear in the listings below.
    ASSERT_TRUE(write_file_atomically(dir + "/other.desktop", "[Desktop Entry]\nExec=x\n", 0644).ok());
    EXPECT_TRUE(autostart.exists("DOVREL.com1"));
    EXPECT_EQ(autostart.read("Dovrel.Com1").value_or({}), com1);
    // The file name is the service name in lower case, so DOVREL.com1 and Dovrel.Com1 find the
    // same entry, while the listings return the name as written.
    const std::string file = read_file_limited(dir + "/dovrel.com1.desktop", 4096).value_or("");
    EXPECT_NE(file.find("\nExec=\"/usr/bin/dovrel\" \"-MODE=DS\" \"COM1\"\n"), std::string::npos) << file;
    EXPECT_EQ(autostart.names("dovrel.*"), (std::vector<std::string>{"dovrel.COM1", "dovrel.COM2"}));
    EXPECT_EQ(autostart.names("dovrel.COM2"), std::vector<std::string>{"dovrel.COM2"});

    ASSERT_TRUE(autostart.write("dovrel.com1", {"/new/dovrel", "-MODE=DS", "COM1"}).ok());  // same entry
    EXPECT_EQ(autostart.read("dovrel.COM1").value_or({}).front(), "/new/dovrel");
    EXPECT_EQ(autostart.names("dovrel.*").size(), 2u);

    ASSERT_TRUE(autostart.remove("dovrel.COM1").ok());
    EXPECT_TRUE(autostart.remove("dovrel.COM1").ok());  // already gone: no error
    EXPECT_FALSE(autostart.exists("dovrel.COM1"));
    EXPECT_FALSE(autostart.read("dovrel.COM1").ok());
    // Names that could leave the folder are refused, and so are words with a line break, which an
    // Exec line cannot carry.
    EXPECT_FALSE(autostart.write("../evil", com1).ok());
    EXPECT_FALSE(autostart.write("dovrel.COM3", {"/x", "line\nbreak"}).ok());
}

TEST(Autostart, DefaultFolderIsTheUsersAutostartFolder) {
    const Autostart autostart;
    ASSERT_TRUE(autostart.write("dovrel.COM9", {"/usr/bin/dovrel"}).ok());
    // XDG_CONFIG_HOME is expected to be set for the test, and the default Autostart writes into
    // its autostart folder.
    EXPECT_TRUE(read_file_limited(std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/dovrel.com9.desktop", 4096).ok());
}

} // namespace autostart_test
