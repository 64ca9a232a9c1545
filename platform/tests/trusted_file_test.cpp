#include "platform/trusted_file.h"

#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace dovrel::platform {
namespace {

void write_file(const std::string& path, const std::string& text, long mtime) {
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), 0644);
    timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes(path.c_str(), times);
}

// Handing a file to another owner needs root; elsewhere the row is skipped.
bool give_away(const std::string& path) { return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0; }

struct RefusalCase {
    std::string name;
    std::function<bool(const std::string& path)> spoil;  // false: cannot be arranged here
    std::string error;
};

class TrustedFileRefusal : public testing::TestWithParam<RefusalCase> {};

// What the service would run with its own rights: each way of being unsafe is refused, for a file and
// for the folder that holds it.
TEST_P(TrustedFileRefusal, FileAndFolder) {
    const RefusalCase& c = GetParam();
    const std::string dir = test::make_scratch_subdir("refuse-" + c.name);
    const std::string file = dir + "/plugin.app";
    write_file(file, "set x 1", 1000000);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(read_trusted_file(file, 64).ok());
    ASSERT_TRUE(check_trusted_folder(dir).ok());

    if (!c.spoil(file) || !c.spoil(dir)) GTEST_SKIP() << "needs root";
    auto text = read_trusted_file(file, 64);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().find(c.error), std::string::npos) << text.error();
    auto folder = check_trusted_folder(dir);
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find(c.error), std::string::npos) << folder.error();
}

INSTANTIATE_TEST_SUITE_P(
    Rule, TrustedFileRefusal,
    testing::Values(RefusalCase{"group_writable", [](const std::string& p) { return ::chmod(p.c_str(), 0775) == 0; },
                                "writable by group or others"},
                    RefusalCase{"world_writable", [](const std::string& p) { return ::chmod(p.c_str(), 0757) == 0; },
                                "writable by group or others"},
                    RefusalCase{"other_owner", give_away, "neither root nor the service's user"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(TrustedFile, RefusesWhatIsNoFileOrNoFolder) {
    const std::string dir = test::make_scratch_subdir("kinds");
    write_file(dir + "/file", "x", 1000000);
    ::mkfifo((dir + "/fifo").c_str(), 0644);
    EXPECT_EQ(read_trusted_file(dir + "/missing", 64).error().rfind("cannot open", 0), 0u);
    EXPECT_EQ(read_trusted_file(dir, 64).error(), "not a regular file");
    EXPECT_EQ(read_trusted_file(dir + "/fifo", 64).error(), "not a regular file");  // and no hang on open
    EXPECT_EQ(read_trusted_file(dir + "/file", 0).error(), "larger than 0 bytes");
    EXPECT_EQ(check_trusted_folder(dir + "/file").error(), "not a folder");
    EXPECT_EQ(check_trusted_folder(dir + "/missing").error().rfind("cannot open", 0), 0u);
}

TEST(TrustedFile, ReadsOnlyWhenTheTimeChanges) {
    const std::string path = test::make_scratch_subdir("defs") + "/DovrelEMF.txt";
    TrustedFile file(path);
    EXPECT_FALSE(file.read_if_changed()->has_value());  // missing: keep what is loaded
    write_file(path, "gate a {}", 1000000);
    EXPECT_EQ(file.read_if_changed()->value_or(""), "gate a {}");
    EXPECT_FALSE(file.read_if_changed()->has_value());
    write_file(path, "gate b {}", 1000001);
    EXPECT_EQ(file.read_if_changed()->value_or(""), "gate b {}");
    ::unlink(path.c_str());
    EXPECT_FALSE(file.read_if_changed()->has_value());
}

// A refused file is refused once per change, not at every check.
TEST(TrustedFile, RefusesUnsafeFilesOncePerChange) {
    const std::string path = test::make_scratch_subdir("unsafe") + "/DovrelEMF.txt";
    TrustedFile file(path, 64);
    write_file(path, "gate a {}", 1000000);
    ::chmod(path.c_str(), 0664);
    auto refused = file.read_if_changed();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("writable by group or others"), std::string::npos);
    EXPECT_FALSE(file.read_if_changed()->has_value());
    write_file(path, std::string(65, 'x'), 1000002);
    EXPECT_FALSE(file.read_if_changed().ok());
}

// Guards the remedy the refusal asks for: chmod changes no modification time, yet the file that it made
// safe must be read at the next check and not only after its next edit.
TEST(TrustedFile, ReadsAgainWhenChmodMakesARefusedFileSafe) {
    const std::string path = test::make_scratch_subdir("chmod") + "/DovrelEMF.txt";
    TrustedFile file(path);
    write_file(path, "gate a {}", 1000000);
    ::chmod(path.c_str(), 0666);
    EXPECT_FALSE(file.read_if_changed().ok());
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(file.read_if_changed()->value_or(""), "gate a {}");
    EXPECT_FALSE(file.read_if_changed()->has_value());
}

} // namespace
} // namespace dovrel::platform

namespace dovrel::platform {
namespace {

// Guards the machine root that others could write: another user replaced spool/ with a folder of
// their own whose rule file ran programs as root, while only the plugin folder was checked.
struct PathCase {
    std::string name;
    std::function<bool(const std::string& root)> arrange;  // false: cannot be arranged here
    std::string checked;                                     // below root
    bool recursive;
    std::string error;                                       // "" when the path passes
};

class TrustedPath : public testing::TestWithParam<PathCase> {};

TEST_P(TrustedPath, ChecksThePathAndEveryFolderAboveIt) {
    const PathCase& row = GetParam();
    const std::string root = test::make_scratch_subdir("trusted-path-" + row.name);
    ::mkdir((root + "/spool").c_str(), 0755);
    ::mkdir((root + "/spool/x.journal").c_str(), 0755);
    std::ofstream(root + "/spool/session.dvr") << "DVRv1.00\n";
    ::chmod((root + "/spool/session.dvr").c_str(), 0644);
    if (!row.arrange(root)) GTEST_SKIP() << "needs root";
    auto checked = check_trusted_path(root + "/" + row.checked, row.recursive);
    if (row.error.empty()) {
        EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.error().find(row.error), std::string::npos) << checked.error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    TrustedPath, TrustedPath,
    testing::Values(
        // the tests' own scratch folders: /tmp (sticky, world-writable) above a 0700 folder
        PathCase{"scratch_under_tmp", [](const std::string&) { return true; }, "spool/session.dvr", false, ""},
        PathCase{"missing_file_in_good_folder", [](const std::string&) { return true; }, "spool/none.dvr", false, ""},
        // the reported case: a machine root open to all
        PathCase{"root_world_writable", [](const std::string& r) { return ::chmod(r.c_str(), 0777) == 0; },
                 "spool/session.dvr", false, "writable by group or others"},
        PathCase{"missing_file_below_open_folder",
                 [](const std::string& r) { return ::chmod((r + "/spool").c_str(), 0775) == 0; }, "spool/none.dvr",
                 false, "writable by group or others"},
        // a sticky folder above: only the file's owner may replace it, and the owner is right
        PathCase{"sticky_folder_above_a_good_file",
                 [](const std::string& r) { return ::chmod((r + "/spool").c_str(), 01777) == 0; }, "spool/session.dvr",
                 false, ""},
        // but a sticky folder is no excuse for the checked folder itself
        PathCase{"sticky_checked_folder", [](const std::string& r) { return ::chmod((r + "/spool").c_str(), 01777) == 0; },
                 "spool", false, "writable by group or others"},
        PathCase{"file_of_another_user",
                 [](const std::string& r) { return give_away(r + "/spool/session.dvr"); }, "spool/session.dvr", false,
                 "neither root nor the service's user"},
        PathCase{"folder_of_another_user", [](const std::string& r) { return give_away(r + "/spool"); },
                 "spool/session.dvr", false, "neither root nor the service's user"},
        PathCase{"file_inside_a_checked_tree",
                 [](const std::string& r) {
                     std::ofstream(r + "/spool/x.journal/record") << "x";
                     return ::chmod((r + "/spool/x.journal/record").c_str(), 0666) == 0;
                 },
                 "spool/x.journal", true, "record\" is writable by group or others"},
        // a link to a folder that others may write is judged by where it leads
        PathCase{"link_to_open_folder",
                 [](const std::string& r) {
                     ::mkdir((r + "/open").c_str(), 0777);
                     ::chmod((r + "/open").c_str(), 0777);
                     return ::symlink((r + "/open").c_str(), (r + "/linked").c_str()) == 0;
                 },
                 "linked", false, "/open\" is writable by group or others"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace dovrel::platform
