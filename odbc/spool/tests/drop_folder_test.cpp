// The drop folder is used only when it is a real folder of ours (how a failed message is kept:
// spool_directory_test.cpp).

#include "odbc/spool/drop_folder.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::odbc::spool {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kSomeoneElse = 65534;

bool give_away(const std::string& path) { return ::lchown(path.c_str(), kSomeoneElse, kSomeoneElse) == 0; }

struct RefusedFolderCase {
    const char* name;
    std::function<void(const std::string& folder, const std::string& elsewhere)> make;
    const char* why;  // the end of the error
    bool needs_root;
};
void PrintTo(const RefusedFolderCase& row, std::ostream* out) { *out << row.name; }

class RefusedDropFolder : public testing::TestWithParam<RefusedFolderCase> {};

// Guards the reading against a drop folder that someone else controls: nothing in it is read.
TEST_P(RefusedDropFolder, IsNotRead) {
    const RefusedFolderCase& row = GetParam();
    if (row.needs_root && ::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    const std::string base = test::make_scratch_subdir(row.name);
    const std::string elsewhere = base + "/elsewhere";
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere + "/1_1_1") << "+1\n\nnot ours";
    row.make(base + "/drop", elsewhere);
    auto folder = DropFolder::open(base + "/drop/");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "\"" + base + "/drop\" " + row.why);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedDropFolder,
    testing::Values(
        RefusedFolderCase{"ALink", [](const std::string& f, const std::string& e) { fs::create_directory_symlink(e, f); },
                          "is a symbolic link, not followed", false},
        RefusedFolderCase{"AFile", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; },
                          "is not a folder", false},
        RefusedFolderCase{"AnotherUsersFolder",
                          [](const std::string& f, const std::string&) {
                              fs::create_directory(f);
                              ASSERT_TRUE(give_away(f));
                          },
                          "belongs to another user", true}),
    [](const testing::TestParamInfo<RefusedFolderCase>& info) { return std::string(info.param.name); });

// Guards the reading against a hard link that a member of the folder's group made to a file only the
// service may read (possible where fs.protected_hardlinks is off): its text went out as a message.
// A file with more than one name is not read; it stays where it is, and the error says so.
TEST(DropFolderRead, AFileWithMoreThanOneLinkIsNotRead) {
    const std::string base = test::make_scratch_subdir("hard-link-drop");
    fs::create_directory(base + "/drop");
    std::ofstream(base + "/secret") << "+1\n\nthe service's own secret";
    ASSERT_EQ(::link((base + "/secret").c_str(), (base + "/drop/1_1_1").c_str()), 0);
    std::ofstream(base + "/drop/1_1_2") << "+2\n\na member's message";
    auto folder = DropFolder::open(base + "/drop");
    ASSERT_TRUE(folder) << folder.error();
    const auto entries = folder->read();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        if (entry.path == base + "/drop/1_1_2") {
            ASSERT_TRUE(entry.file) << entry.file.error();
            EXPECT_EQ(entry.file->text, "a member's message");
            continue;
        }
        EXPECT_EQ(entry.path, base + "/drop/1_1_1");
        ASSERT_FALSE(entry.file) << "read: " << entry.file->text;
        EXPECT_EQ(entry.file.error(), "\"" + base + "/drop/1_1_1\" has 2 links: not read, since another of its names may be "
                                      "a file its sender may not read; it stays in the drop folder");
    }
    EXPECT_TRUE(fs::exists(base + "/drop/1_1_1"));
}

TEST(DropFolderOpen, AMissingFolderListsNothing) {
    auto folder = DropFolder::open(test::make_scratch_subdir("missing-drop") + "/nothing/");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->read().empty());
    EXPECT_EQ(folder->set_aside("/nothing/1_1_1"), std::nullopt);
}

} // namespace
} // namespace dovrel::odbc::spool
