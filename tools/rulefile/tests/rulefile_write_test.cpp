// dovrel-rulefile write, as a script runs it: a rule file the user may not write is refused with the
// reason and exit status 1, and a file the user may write is saved even where its folder is not the
// user's to change. Runs as an ordinary user, since root may write any file.

#include "rules/rule_file.h"
#include "testsupport/ordinary_user.h"
#include "testsupport/scratch_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace dovrel::tools {
namespace {

struct ToolRow {
    const char* name;
    mode_t file_mode;
    mode_t folder_mode;
    int exit_code;
};
void PrintTo(const ToolRow& row, std::ostream* out) { *out << row.name; }

class RuleFileToolWrite : public testing::TestWithParam<ToolRow> {};

TEST_P(RuleFileToolWrite, FollowsTheRightsOnTheFile) {
    DOVREL_RUN_AS_ORDINARY_USER();
    const auto& row = GetParam();
    const std::string dir = test::make_scratch_subdir(std::string("tool-") + row.name);
    const std::string folder = dir + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/ro.dvr";
    ASSERT_TRUE(rules::fio_write(file, "DSN=old", {}).ok());
    ASSERT_EQ(::chmod(file.c_str(), row.file_mode), 0);
    std::ofstream(dir + "/records") << "mark {mark here}\n";
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);

    QProcess tool;
    tool.start(QString::fromStdString(test::binary_dir() + "/tools/rulefile/dovrel-rulefile"),
               {"write", QString::fromStdString(file), "DSN=new", QString::fromStdString(dir + "/records")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string said = tool.readAllStandardError().toStdString();

    EXPECT_EQ(tool.exitCode(), row.exit_code) << said;
    auto lines = rules::fio_read(file);
    ASSERT_TRUE(lines.ok()) << lines.error();
    if (row.exit_code == 0) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(lines->size(), 3u);
        EXPECT_EQ(lines->at(1), "DSN=new");
    } else {
        EXPECT_EQ(said, "dovrel-rulefile: " + file + ": cannot write \"" + file + "\": " + std::strerror(EACCES) + "\n");
        EXPECT_EQ(*lines, (std::vector<std::string>{"DVRv1.01", "DSN=old"}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.file_mode);
}

INSTANTIATE_TEST_SUITE_P(Files, RuleFileToolWrite,
                         testing::Values(
                             // a read-only rule file was replaced and the tool said nothing (exit 0)
                             ToolRow{"read_only_file", 0444, 0755, 1},
                             // a writable rule file in a folder the user may not write could not be saved
                             ToolRow{"writable_file_in_a_read_only_folder", 0666, 0555, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the message of a rule file that a save cut short: it named what was wrong with the file
// but not the copy of its earlier content that the save kept beside it.
TEST(RuleFileToolShow, ACutFileNamesTheCopyOfItsEarlierContent) {
    const std::string dir = test::make_scratch_subdir("tool-show-cut");
    const std::string file = dir + "/rules.dvr";
    ASSERT_TRUE(rules::fio_write(file + ".dovrel-old", "DSN=old", {}).ok());
    std::ofstream(file) << "DVRv1.01\nkK7fAn8Z\n";  // cut in its second line

    QProcess tool;
    tool.start(QString::fromStdString(test::binary_dir() + "/tools/rulefile/dovrel-rulefile"),
               {"show", QString::fromStdString(file)});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const std::string said = tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.exitCode(), 1) << said;
    // A second line of a message on standard error is a continuation: indented.
    EXPECT_TRUE(said.ends_with("\n    Its content before a save that did not end is kept in \"" + file + ".dovrel-old\".\n"))
        << said;
}

} // namespace
} // namespace dovrel::tools
