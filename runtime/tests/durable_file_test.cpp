// The durable write: the file appears whole under its name with the caller's mode, a write in
// progress shows only as a dot name, every failure is reported and leaves no temporary file behind.

#include "runtime/durable_file.h"
#include "runtime/tests/folder_names.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <vector>

namespace dovrel::durable {
namespace {

namespace fs = std::filesystem;

using test::names_in;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct PlacementRow {
    const char* name;
    Placement placement;
    mode_t mode;
};

class DurableWrite : public testing::TestWithParam<PlacementRow> {};

TEST_P(DurableWrite, FileAppearsWholeWithTheCallersModeWhateverTheUmask) {
    const auto& row = GetParam();
    const std::string dir = test::make_scratch_subdir(std::string("durable-") + row.name);
    const std::string path = dir + "/target";
    const mode_t saved = ::umask(077);
    auto file = DurableFile::create(path, row.mode, row.placement);
    ::umask(saved);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("first "));
    ASSERT_TRUE(file->write("second"));
    // Until it is placed, the folder holds only a name that readers of the folder skip.
    const auto during = names_in(dir);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].starts_with('.') && during[0].ends_with(".tmp")) << during[0];

    ASSERT_TRUE(file->commit());
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"target"});
    EXPECT_EQ(test::read_text_file(path), "first second");
    EXPECT_EQ(mode_of(path), row.mode);
}

INSTANTIATE_TEST_SUITE_P(Placements, DurableWrite,
                         testing::Values(
                             // a rule file or settings file replaced in place
                             PlacementRow{"replace_private", Placement::replace, 0600},
                             // a spool file the service's group may take
                             PlacementRow{"create_new_group", Placement::create_new, 0660},
                             // an executable with its archive appended
                             PlacementRow{"replace_executable", Placement::replace, 0755}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DurableFile, ReplacingKeepsNoTraceOfTheOldContentOrMode) {
    const std::string dir = test::make_scratch_subdir("durable-replace");
    const std::string path = dir + "/rules.dvr";
    ASSERT_TRUE(write_file(path, "an old and longer content", 0644));
    ASSERT_TRUE(write_file(path, "new", 0600));
    EXPECT_EQ(test::read_text_file(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"rules.dvr"});
}

TEST(DurableFile, CreatingWhereTheNameIsTakenSaysExistsAndKeepsTheOtherFile) {
    const std::string dir = test::make_scratch_subdir("durable-exists");
    const std::string path = dir + "/123_1_1";
    ASSERT_TRUE(write_file(path, "queued before", 0660, Placement::create_new));
    auto again = write_file(path, "queued after", 0660, Placement::create_new);
    EXPECT_EQ(again.error_code(), ErrorCode::exists) << again.error();
    EXPECT_EQ(test::read_text_file(path), "queued before");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"123_1_1"});
}

TEST(DurableFile, AFileNeverCommittedLeavesNothing) {
    const std::string dir = test::make_scratch_subdir("durable-abandoned");
    {
        auto file = DurableFile::create(dir + "/target", 0600);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("half"));
    }
    EXPECT_TRUE(names_in(dir).empty());
}

// Every failure is an error with the file's name, never a silent loss, and no temporary file stays.
TEST(DurableFile, FailuresAreReportedAndLeaveNoTemporaryFile) {
    const std::string dir = test::make_scratch_subdir("durable-failures");

    // The error names the file the caller writes, never the temporary file beside it.
    auto missing = write_file(dir + "/no/such/folder/file", "x", 0600);
    EXPECT_EQ(missing.error(), "cannot create \"" + dir + "/no/such/folder/file\": No such file or directory");

    // A folder in the way of the name: the rename fails.
    fs::create_directories(dir + "/taken/inside");
    auto in_the_way = write_file(dir + "/taken", "x", 0600);
    EXPECT_NE(in_the_way.error().find("cannot replace \"" + dir + "/taken\""), std::string::npos) << in_the_way.error();

    // A disk that takes no more: the file size limit makes the write fail as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto too_big = write_file(dir + "/big", std::string(8192, 'x'), 0600);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(too_big.error().find("cannot write \"" + dir + "/big\""), std::string::npos) << too_big.error();

    EXPECT_EQ(names_in(dir), std::vector<std::string>{"taken"});
}

// A file opened through a symbolic link is saved where it was read: the link stays a link, the file
// it leads to gets the content and the mode, and the temporary file is made beside that file (a
// rename works only within one file system).
struct LinkRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it holds), made in order
    std::string written;                                     // the name written to
    std::string lands;                                       // where the content must be
};
void PrintTo(const LinkRow& row, std::ostream* out) { *out << row.name; }

class DurableLinkedName : public testing::TestWithParam<LinkRow> {};

TEST_P(DurableLinkedName, WritesWhereTheLinkLeadsAndKeepsTheLink) {
    const auto& row = GetParam();
    const std::string dir = test::make_scratch_subdir(std::string("durable-link-") + row.name);
    fs::create_directories(dir + "/real");
    fs::create_directories(dir + "/user");
    ASSERT_TRUE(write_file(dir + "/real/rules.dvr", "five old records", 0644));
    for (const auto& [link, leads_to] : row.links) {
        fs::create_symlink(leads_to[0] == '/' ? dir + leads_to : leads_to, dir + "/" + link);
    }

    ASSERT_TRUE(write_file(dir + "/" + row.written, "four records", 0600));
    EXPECT_EQ(test::read_text_file(dir + "/" + row.lands), "four records");
    EXPECT_EQ(mode_of(dir + "/" + row.lands), 0600u);
    for (const auto& [link, leads_to] : row.links) EXPECT_TRUE(fs::is_symlink(dir + "/" + link)) << link;
    EXPECT_EQ(names_in(dir + "/user").size(), row.links.size());  // the links, and no temporary file
}

INSTANTIATE_TEST_SUITE_P(
    Links, DurableLinkedName,
    testing::Values(
        // ln -s ../real/rules.dvr user/link.dvr; the editor saves link.dvr
        LinkRow{"relative", {{"user/link.dvr", "../real/rules.dvr"}}, "user/link.dvr", "real/rules.dvr"},
        // ln -s /abs/real/rules.dvr user/link.dvr
        LinkRow{"absolute", {{"user/link.dvr", "/real/rules.dvr"}}, "user/link.dvr", "real/rules.dvr"},
        // a link to a link: the end of the chain gets the content
        LinkRow{"chain", {{"user/second.dvr", "../real/rules.dvr"}, {"user/first.dvr", "second.dvr"}}, "user/first.dvr",
                "real/rules.dvr"},
        // a link whose file is not there yet: the file is made where the link says
        LinkRow{"dangling", {{"user/new.dvr", "../real/new.dvr"}}, "user/new.dvr", "real/new.dvr"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DurableFile, LinkOfAnotherUserIsRefusedAndNothingChanges) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const std::string dir = test::make_scratch_subdir("durable-foreign-link");
    ASSERT_TRUE(write_file(dir + "/target", "theirs", 0644));
    fs::create_symlink("target", dir + "/link");
    ASSERT_EQ(::lchown((dir + "/link").c_str(), 4242, 4242), 0);
    auto written = write_file(dir + "/link", "ours", 0600);
    EXPECT_NE(written.error().find("is a symbolic link of another user"), std::string::npos) << written.error();
    EXPECT_EQ(test::read_text_file(dir + "/target"), "theirs");
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
}

TEST(DurableFile, LinksInACircleAreAnError) {
    const std::string dir = test::make_scratch_subdir("durable-link-loop");
    fs::create_symlink("b", dir + "/a");
    fs::create_symlink("a", dir + "/b");
    auto written = write_file(dir + "/a", "x", 0600);
    EXPECT_EQ(written.error(), "cannot replace \"" + dir + "/a\": " + std::strerror(ELOOP));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a", "b"}));
}

// A new spool file never follows a link: a link on its name takes the name like any file.
TEST(DurableFile, NewFileDoesNotFollowALinkOnItsName) {
    const std::string dir = test::make_scratch_subdir("durable-link-new");
    fs::create_symlink("elsewhere", dir + "/123_1_1");
    auto written = write_file(dir + "/123_1_1", "x", 0660, Placement::create_new);
    EXPECT_EQ(written.error_code(), ErrorCode::exists) << written.error();
    EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
}

// Guards the temporary name: it was the target's name and about a dozen characters more, so a file
// whose name was legal but long could not be written at all ("File name too long").
TEST(DurableFile, TheLongestLegalNameIsWritten) {
    const std::string dir = test::make_scratch_subdir("durable-long-name");
    const std::string name(NAME_MAX, 'n');
    ASSERT_TRUE(write_file(dir + "/" + name, "replaced", 0600)) << "replace";
    EXPECT_EQ(write_file(dir + "/" + name, "again", 0600, Placement::create_new).error_code(), ErrorCode::exists);
    ASSERT_TRUE(save_file(dir + "/" + name, "saved", 0600)) << "save";
    EXPECT_EQ(test::read_text_file(dir + "/" + name), "saved");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{name});
}

// Root saving a user's file (the settings of a user, a file given to another user) leaves it that
// user's, with its group and mode: before, the file became root's with the helper's mode.
TEST(DurableFile, SavedFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const std::string dir = test::make_scratch_subdir("durable-save-owner");
    const std::string path = dir + "/settings.ini";
    ASSERT_TRUE(write_file(path, "old", 0640));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(save_file(path, "new", 0600));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(test::read_text_file(path), "new");
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole: a reader saw the old or the new file
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"settings.ini"});
}

// Guards the leftovers of saves cut short: each killed save left its temporary file (and an in-place
// save its copy of the old content), and no later save removed them. A save in progress (its process
// lives) and the leftovers of another file stay.
TEST(DurableFile, ASaveRemovesWhatAnEarlierSaveOfTheFileLeft) {
    const std::string dir = test::make_scratch_subdir("durable-leftovers");
    const std::string path = dir + "/rules.dvr";
    ASSERT_TRUE(write_file(path, "old", 0600));
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string in_progress = ".rules.dvr." + std::to_string(::getpid()) + ".99.tmp";
    const std::string of_another_file = ".other.dvr." + dead + ".1.tmp";
    for (const std::string& name : {".rules.dvr." + dead + ".1.tmp", ".rules.dvr." + dead + ".2.tmp", in_progress,
                                    of_another_file, std::string("rules.dvr.dovrel-old"),
                                    ".rules.dvr.dovrel-old." + dead + ".1.tmp", std::string("rules.dvr.dovrel-old.1"),
                                    // a numbered copy's: not to be read as the first copy's of pid 1
                                    ".rules.dvr.dovrel-old.1." + dead + ".1.tmp"}) {
        ASSERT_TRUE(write_file(dir + "/" + name, "left", 0600)) << name;
    }

    ASSERT_TRUE(save_file(path, "new", 0600));
    EXPECT_EQ(test::read_text_file(path), "new");
    std::vector<std::string> stays{in_progress, of_another_file, "rules.dvr"};
    std::sort(stays.begin(), stays.end());
    EXPECT_EQ(names_in(dir), stays);
}

struct KilledSaveRow {
    const char* name;
    std::size_t length;  // of the file's name
};
void PrintTo(const KilledSaveRow& row, std::ostream* out) { *out << row.name; }

class KilledSave : public testing::TestWithParam<KilledSaveRow> {};

// Guards the temporary files of long names: where ".<name>.<pid>.<n>.tmp" did not fit, a save used a
// random name that said neither file nor process, so what a killed save of such a file left stayed
// for good. Every temporary name now says both, and the next save of the file removes it.
TEST_P(KilledSave, LeavesATemporaryFileTheNextSaveRemoves) {
    const auto& row = GetParam();
    const std::string dir = test::make_scratch_subdir(std::string("durable-killed-") + row.name);
    const std::string name = std::string(row.length - 4, 'n') + ".dvr";
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(write_file(path, "old", 0600));
    const pid_t child = ::fork();
    if (child == 0) {
        auto file = DurableFile::create(path, 0600);
        if (!file || !file->write("half of the new")) ::_exit(1);
        ::raise(SIGKILL);  // as a kill between write and rename: the temporary file stays
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not get to its write";
    ASSERT_EQ(names_in(dir).size(), 2u);

    ASSERT_TRUE(save_file(path, "new", 0600));
    EXPECT_EQ(test::read_text_file(path), "new");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Names, KilledSave,
                         testing::Values(
                             // rules.dvr
                             KilledSaveRow{"short", 9},
                             // the longest name whose temporary name holds it whole, whatever the pid
                             KilledSaveRow{"longest_held_whole", 218},
                             // one more: the temporary name holds a shortened form
                             KilledSaveRow{"one_more", 219},
                             // the longest name the system allows
                             KilledSaveRow{"longest_legal", NAME_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::durable
