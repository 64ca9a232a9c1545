// Spool files: the three-part format with every line-end style, the option line, and the directory
// reader's refusals (dot names, links, oversized and unreadable entries) that must not stop a scan.

#include "odbc/spool/db_settings.h"
#include "odbc/spool/drop_folder.h"
#include "odbc/spool/spool_file.h"
#include "runtime/durable_file.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the next unlinkat of this thread does first; nothing when not armed.
thread_local std::function<void()> before_unlinkat;

} // namespace

extern "C" int unlinkat(int folder, const char* name, int flags) {
    static const auto real = reinterpret_cast<int (*)(int, const char*, int)>(::dlsym(RTLD_NEXT, "unlinkat"));
    if (auto step = std::exchange(before_unlinkat, {})) step();
    return real(folder, name, flags);
}

namespace dovrel::odbc::spool {
namespace {

struct ParseRow {
    const char* name;
    const char* content;
    const char* recipient;
    const char* text;
    bool alert;
};

class SpoolFileParse : public testing::TestWithParam<ParseRow> {};

TEST_P(SpoolFileParse, Reads) {
    const ParseRow& row = GetParam();
    SpoolFile file = parse_spool_file(row.content);
    EXPECT_EQ(file.recipient, row.recipient);
    EXPECT_EQ(file.text, row.text);
    EXPECT_EQ(file.alert, row.alert);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SpoolFileParse,
    testing::Values(
        // What the send utility writes: LF, no final line end.
        ParseRow{"SendUtility", "+4912345\n\nHello", "+4912345", "Hello", false},
        ParseRow{"SendUtilityAlert", "+4912345\n-alert 1\nFlash", "+4912345", "Flash", true},
        ParseRow{"AlertNo", "+4912345\n-alert no\nx", "+4912345", "x", false},
        // A Windows writer: CR LF everywhere, also inside the text.
        ParseRow{"CrLf", "+49\r\n\r\nHello\r\nWorld", "+49", "Hello\nWorld", false},
        ParseRow{"CrLfAlert", "+49\r\n-alert 1\r\nHi\r\n", "+49", "Hi\n", true},
        ParseRow{"OldMac", "+49\r\rA\rB", "+49", "A\nB", false},
        ParseRow{"OnlyRecipient", "+49", "+49", "", false},
        ParseRow{"BrokenOptionLine", "+49\n{unbalanced\ntext", "+49", "text", false},
        // Not UTF-8: read as Latin-1.
        ParseRow{"Latin1", "+49\n\nK\xe4se", "+49", "K\xc3\xa4se", false}),
    [](const auto& info) { return std::string(info.param.name); });

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<SpoolEntry> read_spool_directory(const std::string& dir, std::size_t max_size = kMaxSpoolFileSize) {
    auto folder = DropFolder::open(dir);
    EXPECT_TRUE(folder) << folder.error();
    return folder ? folder->read(max_size) : std::vector<SpoolEntry>{};
}

TEST(SpoolDirectory, TakesRegularFilesAndReportsTheRest) {
    const std::string dir = test::make_scratch_subdir("spooldir");
    write_file(dir + "/a", "+1\n\none");
    write_file(dir + "/.b", "+2\n\nbeing written");
    write_file(dir + "/big", std::string(100, 'x'));
    write_file(dir + "/target", "+3\n\nthrough a link");
    ASSERT_EQ(::symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/failed").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    write_file(dir + "/z", "+4\n\nlast");

    auto entries = read_spool_directory(dir, 50);
    std::map<std::string, std::string> seen;
    for (auto& e : entries) {
        std::string name = e.path.substr(dir.size() + 1);
        seen[name] = e.file ? "ok:" + e.file->text : "error";
    }
    EXPECT_EQ(seen.count(".b"), 0u);
    EXPECT_EQ(seen.count("failed"), 0u);
    EXPECT_EQ(seen["a"], "ok:one");
    EXPECT_EQ(seen["z"], "ok:last");
    EXPECT_EQ(seen["target"], "ok:through a link");
    EXPECT_EQ(seen["link"], "error");  // never followed
    EXPECT_EQ(seen["big"], "error");   // over the size cap
    EXPECT_EQ(seen["fifo"], "error");  // not a regular file (and opening it does not block)
}

// Guards the send utility's spool files against being sent while they are written: a scan that
// comes between creating and placing the file must not take (and delete) the unfinished file.
TEST(SpoolDirectory, AFileStillBeingWrittenIsNotTaken) {
    const std::string dir = test::make_scratch_subdir("spooldir-writing");
    auto file = durable::DurableFile::create(dir + "/123_1_1", 0660, durable::Placement::create_new);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("+4798765432\n\nslow disk"));
    EXPECT_TRUE(read_spool_directory(dir, 50).empty());

    ASSERT_TRUE(file->commit());
    const auto entries = read_spool_directory(dir, 50);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, dir + "/123_1_1");
    ASSERT_TRUE(entries[0].file);
    EXPECT_EQ(entries[0].file->text, "slow disk");
}

// Guards the send utility's spool files against a refusal while they are placed: a file linked into
// place had two names until its temporary name went, and a reading in between refused it as a hard
// link (its error logged though the file was the utility's own).
TEST(SpoolDirectory, AFileBeingPlacedHasOneName) {
    const std::string dir = test::make_scratch_subdir("spooldir-placing");
    std::optional<std::vector<SpoolEntry>> seen;
    before_unlinkat = [&] { seen = read_spool_directory(dir, 50); };
    ASSERT_TRUE(durable::write_file(dir + "/123_1_1", "+4798765432\n\nplaced", 0660, durable::Placement::create_new));
    before_unlinkat = {};
    for (const auto& entries : {seen.value_or(std::vector<SpoolEntry>{}), read_spool_directory(dir, 50)}) {
        for (const auto& entry : entries) EXPECT_TRUE(entry.file) << entry.file.error();
    }
}

TEST(SpoolDirectory, MissingDirectoryListsNothing) {
    EXPECT_TRUE(read_spool_directory(test::make_scratch_subdir("gone") + "/nothing").empty());
}

struct NumberRow {
    const char* name;
    const char* text;
    std::optional<int> number;
};

class WholeNumber : public testing::TestWithParam<NumberRow> {};

TEST_P(WholeNumber, Reads) { EXPECT_EQ(whole_number(GetParam().text), GetParam().number); }

INSTANTIATE_TEST_SUITE_P(
    SettingsTable, WholeNumber,
    testing::Values(NumberRow{"Plain", "3", 3}, NumberRow{"Blanks", "  42 ", 42}, NumberRow{"Negative", "-7", -7},
                    NumberRow{"Empty", "", std::nullopt}, NumberRow{"Letters", "abc", std::nullopt},
                    NumberRow{"Fraction", "1.5", std::nullopt}, NumberRow{"Over32Bits", "4294967296", std::nullopt},
                    NumberRow{"Max32Bits", "2147483647", 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbSettings, ResetKeepsOtherNamesAndMergeValidates) {
    DbSettings settings;
    settings.merge({{"SPOOLCHECKINTERVAL", "abc"}, {"PERIODICSTATEMENTINTERVAL", "x"}, {"EXTRA", "1"}});
    EXPECT_EQ(settings.spool_check_interval(), 5);
    EXPECT_EQ(settings.periodic_interval(), 0);
    settings.merge({{"SPOOLCHECKINTERVAL", " 3 "}, {"PERIODICSTATEMENT", "DELETE FROM x"}});
    EXPECT_EQ(settings.spool_check_interval(), 3);
    settings.reset();
    EXPECT_EQ(settings.spool_check_interval(), 5);
    EXPECT_EQ(settings.periodic_statement(), "");
    EXPECT_EQ(settings.value("EXTRA"), "1");
}

} // namespace
} // namespace dovrel::odbc::spool
