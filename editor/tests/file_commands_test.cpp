#include "editor/file_commands.h"
#include "editor/record_text.h"
#include "editor/rule_table.h"
#include "editor/tests/scripted_prompts.h"
#include "rules/rule_file.h"
#include "testsupport/ordinary_user.h"
#include "testsupport/scratch_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::editor::test {
namespace {

Record make_record(const std::string& info) {
    return {"store", info, "", "edit:matchval {} edit:filename out.txt"};
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dovrel::test::make_scratch_subdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        commands.set_after_save([this] { ++applied; });
    }

    // A saved file with the given rows, opened in the editor.
    std::string open_with(const std::vector<std::string>& infos, const std::string& name = "rules.dvr") {
        std::vector<std::string> lines;
        for (const auto& info : infos) lines.push_back(record_text(make_record(info)));
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(rules::fio_write(path, "DSN=rules", lines).ok());
        EXPECT_TRUE(commands.open_file(path));
        return path;
    }

    void change_something() {
        table.select_positions({0}, 0);
        table.clear();
        ASSERT_TRUE(commands.unsaved());
    }

    std::string folder;
    RuleTable table;
    ScriptedPrompts prompts;
    RecentFiles recent;
    FileCommands commands{table, prompts, recent};
    int applied = 0;
};

TEST_F(FileCommandsTest, TitleShowsTheNameAndTheUnsavedMark) {
    EXPECT_EQ(commands.title(), "Untitled  - Dovrel");
    table.load({make_record("A")});
    change_something();
    EXPECT_EQ(commands.title(), "Untitled * - Dovrel");
    EXPECT_EQ(window_title("/x/y/rules.dvr", false), "rules.dvr  - Dovrel");
}

TEST_F(FileCommandsTest, OpenFillsTheTableAndSelectsTheFirstRow) {
    const std::string path = open_with({"A", "B"});
    EXPECT_EQ(commands.file_name(), path);
    EXPECT_EQ(table.model()->row_count(), 2);
    EXPECT_EQ(table.connection(), "DSN=rules");
    EXPECT_EQ(table.active_position(), 0);
    EXPECT_EQ(table.selected_positions(), std::vector<int>{0});
    EXPECT_FALSE(commands.unsaved());
    EXPECT_EQ(commands.last_dirname(), folder);
    EXPECT_EQ(recent.entries(), std::vector<std::string>{path});
}

struct BadFile {
    const char* name;
    const char* content;  // nothing: no file at all
    const char* error;    // % stands for the path; a trailing line feed is followed by the reader's reason
    void (*make)(const std::string& path) = nullptr;  // makes the file when content is nothing
};

void write_under_other_key(const std::string& path) {
    ASSERT_TRUE(rules::fio_write(path, "DSN=x", {record_text(make_record("A"))}, "other").ok());
}
void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
void make_folder(const std::string& path) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path))); }
void link_to_fifo(const std::string& path) {
    make_fifo(path + ".fifo");
    ASSERT_EQ(::symlink((path + ".fifo").c_str(), path.c_str()), 0);
}

class FileCommandsBadFileTest : public FileCommandsTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(FileCommandsBadFileTest, IsShownAndLeavesTheEditorUnchanged) {
    const std::string good = open_with({"A"});
    change_something();
    prompts.answers = {EditorPrompts::Answer::no};
    const std::string bad = folder + "/bad.dvr";
    if (GetParam().content) write_file(bad, GetParam().content);
    if (GetParam().make) GetParam().make(bad);
    EXPECT_FALSE(commands.open_file(bad));

    std::string expected = GetParam().error;
    expected.replace(expected.find('%'), 1, bad);
    ASSERT_EQ(prompts.errors.size(), 1u);
    const std::string shown = prompts.errors[0];
    if (expected.back() == '\n') {
        EXPECT_EQ(shown.rfind("rules.dvr * - Dovrel|" + expected, 0), 0u) << shown;
        EXPECT_GT(shown.size(), expected.size() + 22);
    } else {
        EXPECT_EQ(shown, "rules.dvr * - Dovrel|" + expected);
    }
    EXPECT_EQ(commands.file_name(), good);
    EXPECT_EQ(table.model()->row_count(), 0);
    EXPECT_TRUE(commands.unsaved());
}

INSTANTIATE_TEST_SUITE_P(Files, FileCommandsBadFileTest, ::testing::Values(
    BadFile{"WrongMagic", "DVRv2.00\nx\n", "Cannot read %:\nWrong file format"},
    BadFile{"Missing", nullptr, "Cannot read %:\n"},
    BadFile{"RecordNoList", "DVRv1.00\n\n{store x {} {}\n", "Wrong file format: %"},
    BadFile{"Undecipherable", "DVRv1.01\n!!!\n", "Cannot read %:\n"},
    // Guards the mend: lines of another installation's key or of random Base64 opened as garbage
    // rows, which Save then wrote over the file.
    BadFile{"OtherCipherKey", nullptr, "Cannot read %:\nWrong file format", &write_under_other_key},
    BadFile{"RandomBase64", "DVRv1.01\ntpS3lcNFAHg=\nAAAAAAAAAAAAAAAAAAAAAA==\n", "Cannot read %:\nWrong file format"},
    BadFile{"ListOfWords", "DVRv1.00\n\nfoo bar baz\n", "Wrong file format: %"},
    // Guards the mend: a FIFO blocked the editor in open() until someone wrote to it.
    BadFile{"Fifo", nullptr, "Cannot read %:\n", &make_fifo},
    BadFile{"LinkToFifo", nullptr, "Cannot read %:\n", &link_to_fifo},
    BadFile{"Folder", nullptr, "Cannot read %:\n", &make_folder}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a save that did not end kept the file's earlier content: beside it, or in the data folder.
enum class CopyPlace { beside, data_folder };

struct CutFile {
    const char* name;
    std::vector<std::pair<CopyPlace, std::string>> copies;  // oldest first: place and name suffix
    const char* content;  // the file as a cut save left it; nothing: a saved file cut in its last line
};
void PrintTo(const CutFile& row, std::ostream* out) { *out << row.name; }

class FileCommandsCutFileTest : public FileCommandsTest, public ::testing::WithParamInterface<CutFile> {};

// Guards the message of a rule file that a save cut short: it said only what was wrong with the
// file ("line 3: cipher text is not Base64"), not that a whole copy of it lay beside it, or in the
// data folder, where a user would not look. Now it names the copies, the newest first.
TEST_P(FileCommandsCutFileTest, NamesTheCopiesOfItsEarlierContent) {
    const std::string bad = folder + "/cut.dvr";
    if (GetParam().content) {
        write_file(bad, GetParam().content);
    } else {
        ASSERT_TRUE(rules::fio_write(bad, "DSN=rules", {record_text(make_record("A")), record_text(make_record("B"))}).ok());
        ASSERT_EQ(::truncate(bad.c_str(), static_cast<off_t>(QFileInfo(QString::fromStdString(bad)).size()) - 7), 0);
    }
    struct stat file {};
    ASSERT_EQ(::stat(bad.c_str(), &file), 0);
    const std::string data_copies = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME")).toStdString() + "/dovrel/save-copies";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data_copies)));
    std::vector<std::string> copies;
    for (const auto& [place, suffix] : GetParam().copies) {
        const std::string copy = place == CopyPlace::beside
                                     ? bad + suffix
                                     : data_copies + "/cut.dvr." + std::to_string(file.st_dev) + "-" +
                                           std::to_string(file.st_ino) + suffix;
        ASSERT_TRUE(rules::fio_write(copy, "DSN=rules", {record_text(make_record("A"))}).ok());
        // One second apart, oldest first, as saves that did not end made them.
        const struct timespec made[2] = {{1000000000 + static_cast<time_t>(copies.size()), 0},
                                         {1000000000 + static_cast<time_t>(copies.size()), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), made, 0), 0);
        copies.push_back(copy);
    }
    EXPECT_FALSE(commands.open_file(bad));

    std::string note = "Its content before a save that did not end is kept in \"" + copies.back() + "\"";
    if (copies.size() > 1) {
        note += " (older copies:";
        for (auto copy = copies.rbegin() + 1; copy != copies.rend(); ++copy) note += " \"" + *copy + "\"";
        note += ")";
    }
    note += ".";
    ASSERT_EQ(prompts.errors.size(), 1u);
    const std::string shown = prompts.errors[0];
    EXPECT_TRUE(shown.ends_with("\n" + note)) << shown;
    EXPECT_EQ(table.model()->row_count(), 0);
    for (const auto& copy : copies) QFile::remove(QString::fromStdString(copy));
}

INSTANTIATE_TEST_SUITE_P(Copies, FileCommandsCutFileTest, ::testing::Values(
    // an in-place save killed halfway: Base64 of the new lines ends in the middle of an old one
    CutFile{"Beside", {{CopyPlace::beside, ".dovrel-old"}}, nullptr},
    // a second save cut short after the file had changed: two copies, the numbered one newer
    CutFile{"TwoBeside", {{CopyPlace::beside, ".dovrel-old"}, {CopyPlace::beside, ".dovrel-old.1"}},
            nullptr},
    // a folder that took no file of the user's: the copy lies in the data folder
    CutFile{"DataFolder", {{CopyPlace::data_folder, ".dovrel-old"}}, nullptr},
    // a cut plain-text file whose last record is no longer a list
    CutFile{"CutRecord", {{CopyPlace::beside, ".dovrel-old"}}, "DVRv1.00\n\n{store x {} {}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Question {
    const char* name;
    EditorPrompts::Answer answer;
    bool goes_on;
    bool saved;
};

class FileCommandsQuestionTest : public FileCommandsTest, public ::testing::WithParamInterface<Question> {};

TEST_P(FileCommandsQuestionTest, GuardsNewOpenAndExit) {
    const std::string path = open_with({"A", "B"});
    change_something();
    prompts.answers = {GetParam().answer};
    EXPECT_EQ(commands.ask_to_save(), GetParam().goes_on);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0], "rules.dvr * - Dovrel|Save changes to " + path + "?");
    EXPECT_EQ(commands.unsaved(), !GetParam().saved);
    auto lines = rules::fio_read(path);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(lines->size(), GetParam().saved ? 3u : 4u);

    // New asks the same way; only a "go on" empties the table.
    if (!GetParam().saved) {
        prompts.answers = {GetParam().answer};
        commands.new_file();
        EXPECT_EQ(table.model()->row_count(), GetParam().goes_on ? 0 : 1);
        EXPECT_EQ(commands.file_name(), GetParam().goes_on ? "Untitled" : path);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FileCommandsQuestionTest, ::testing::Values(
    Question{"Yes", EditorPrompts::Answer::yes, true, true},
    Question{"No", EditorPrompts::Answer::no, true, false},
    Question{"Cancel", EditorPrompts::Answer::cancel, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileCommandsTest, OpenWhoseDialogIsCancelledLeavesTheTableAsItWas) {
    open_with({"A", "B"});
    change_something();
    prompts.answers = {EditorPrompts::Answer::no};
    EXPECT_FALSE(commands.open_file());
    EXPECT_EQ(table.model()->row_count(), 1);
    EXPECT_TRUE(commands.unsaved());
    EXPECT_EQ(prompts.dialog_folders, std::vector<std::string>{folder});
}

TEST_F(FileCommandsTest, NewKeepsTheConnectionString) {
    open_with({"A"});
    commands.new_file();
    EXPECT_EQ(commands.file_name(), "Untitled");
    EXPECT_EQ(table.connection(), "DSN=rules");
    EXPECT_FALSE(table.history()->canUndo());
}

TEST_F(FileCommandsTest, SaveOfUntitledAsksForANameAndAppliesTheRules) {
    table.load({make_record("A")});
    prompts.files_to_save = {folder + "/sub/../new.dvr"};
    EXPECT_TRUE(commands.save());
    EXPECT_EQ(commands.file_name(), folder + "/new.dvr");
    EXPECT_EQ(recent.entries(), std::vector<std::string>{folder + "/new.dvr"});
    EXPECT_EQ(applied, 1);
    auto lines = rules::fio_read(folder + "/new.dvr");
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(*lines, (std::vector<std::string>{"DVRv1.01", "", record_text(make_record("A"))}));
}

TEST_F(FileCommandsTest, SaveWithNothingChangedStillWrites) {
    const std::string path = open_with({"A"});
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    EXPECT_TRUE(commands.save());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
    EXPECT_TRUE(prompts.dialog_folders.empty());
}

// Guards the mend: a failed write is shown, marks nothing saved and lists nothing among the recent files.
TEST_F(FileCommandsTest, FailedWriteIsShownAndChangesNothing) {
    const std::string path = open_with({"A", "B"});
    change_something();
    const std::string target = folder + "/no-such-folder/x.dvr";
    prompts.files_to_save = {target};
    EXPECT_FALSE(commands.save(true));
    ASSERT_EQ(prompts.errors.size(), 1u);
    // The box names the file the user saves and why, not the temporary file beside it.
    EXPECT_EQ(prompts.errors[0], "rules.dvr * - Dovrel|Cannot write " + target + ":\ncannot create \"" + target +
                                     "\": No such file or directory");
    EXPECT_EQ(commands.file_name(), path);
    EXPECT_TRUE(commands.unsaved());
    EXPECT_EQ(recent.entries(), std::vector<std::string>{path});
    EXPECT_EQ(applied, 0);
    // The question before New, Open and exit stops when its save fails (a folder stands in the way).
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    prompts.answers = {EditorPrompts::Answer::yes};
    EXPECT_FALSE(commands.ask_to_save());
    EXPECT_EQ(prompts.errors.size(), 2u);
    EXPECT_TRUE(commands.unsaved());
}

// Guards Save of a file the user set: a read-only file used to be replaced without a word, and a
// writable file in a folder the user may not write could not be saved. Runs as an ordinary user,
// since root may write any file.
struct RightsRow {
    const char* name;
    mode_t file_mode;
    mode_t folder_mode;
    bool saves;
};
void PrintTo(const RightsRow& row, std::ostream* out) { *out << row.name; }

class FileCommandsRightsTest : public FileCommandsTest, public ::testing::WithParamInterface<RightsRow> {};

TEST_P(FileCommandsRightsTest, SaveFollowsTheRightsOnTheFile) {
    DOVREL_RUN_AS_ORDINARY_USER();
    const auto& row = GetParam();
    const std::string path = open_with({"A", "B"});
    change_something();
    ASSERT_EQ(::chmod(path.c_str(), row.file_mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    const bool saved = commands.save();
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(saved, row.saves);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.file_mode);
    auto lines = rules::fio_read(path);
    ASSERT_TRUE(lines.ok()) << lines.error();
    if (row.saves) {
        EXPECT_TRUE(prompts.errors.empty());
        EXPECT_FALSE(commands.unsaved());
        EXPECT_EQ(lines->size(), 2u + 1u);
    } else {
        ASSERT_EQ(prompts.errors.size(), 1u);
        EXPECT_EQ(prompts.errors[0], "rules.dvr * - Dovrel|Cannot write " + path + ":\ncannot write \"" + path +
                                         "\": " + std::strerror(EACCES));
        EXPECT_TRUE(commands.unsaved());
        EXPECT_EQ(table.model()->row_count(), 1);
        EXPECT_EQ(lines->size(), 2u + 2u);  // the file as it was
    }
}

INSTANTIATE_TEST_SUITE_P(Rights, FileCommandsRightsTest,
                         ::testing::Values(
                             // a read-only file in the user's own folder: refused, as opening it would be
                             RightsRow{"read_only_file", 0444, 0755, false},
                             // a writable file in a shared folder the user may not write: written in place
                             RightsRow{"writable_file_in_a_read_only_folder", 0666, 0555, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards Save of a rule file with a second name (written in place) under a file size limit, as on a
// full disk: the file and its other name were cut to the limit, and the limit's signal ended the
// editor. Now the box says why, and both names keep the rules the file had.
TEST_F(FileCommandsTest, SaveOverTheFileSizeLimitSaysWhyAndKeepsTheFile) {
    std::vector<std::string> many;
    for (int i = 0; i < 400; ++i) many.push_back("row " + std::to_string(i));
    const std::string path = open_with(many);
    ASSERT_TRUE(rules::fio_write(path, "DSN=rules", {record_text(make_record("kept"))}).ok());
    const std::string other = folder + "/other.dvr";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const std::string before = dovrel::test::read_text_file(path);
    change_something();

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool wrote = commands.save();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE(wrote);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0], "rules.dvr * - Dovrel|Cannot write " + path + ":\ncannot write \"" + path +
                                     "\": " + std::strerror(EFBIG));
    EXPECT_TRUE(commands.unsaved());
    EXPECT_TRUE(dovrel::test::read_text_file(path) == before);
    EXPECT_TRUE(dovrel::test::read_text_file(other) == before);
}

// Guards the save of a file opened through a symbolic link: the rules go to the file the link leads
// to, which Open read; the link stays a link.
TEST_F(FileCommandsTest, SaveThroughALinkWritesTheLinkedFile) {
    const std::string real = open_with({"A", "B", "C", "D", "E"}, "real.dvr");
    const std::string link = folder + "/link.dvr";
    ASSERT_EQ(::symlink("real.dvr", link.c_str()), 0);
    ASSERT_TRUE(commands.open_file(link));
    change_something();  // the first row deleted
    EXPECT_TRUE(commands.save());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    EXPECT_EQ(commands.file_name(), link);
    EXPECT_TRUE(prompts.errors.empty());
    auto lines = rules::fio_read(real);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(lines->size(), 2u + 4u);
    EXPECT_EQ(lines->at(2), record_text(make_record("B")));
}

TEST_F(FileCommandsTest, OpeningAListedFileKeepsItsPlace) {
    const std::string first = open_with({"A"}, "first.dvr");
    const std::string second = open_with({"B"}, "second.dvr");
    open_with({"C"}, "first.dvr");
    EXPECT_EQ(recent.entries(), (std::vector<std::string>{second, first}));
}

struct DefaultFileCase {
    const char* name;
    bool folder_exists;
    bool file_exists;
};

class FileCommandsDefaultFileTest : public FileCommandsTest, public ::testing::WithParamInterface<DefaultFileCase> {};

// Guards the mend: creating the default file never applies its empty table to a running service.
TEST_P(FileCommandsDefaultFileTest, PicksTheDefaultRuleFile) {
    const std::string data = folder + "/Brannick";
    const std::string path = data + "/DefaultRules.dvr";
    if (GetParam().folder_exists) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
    }
    if (GetParam().file_exists) {
        ASSERT_TRUE(rules::fio_write(path, "", {record_text(make_record("A"))}).ok());
    }
    commands.set_default_file(data);
    if (!GetParam().folder_exists) {
        EXPECT_EQ(commands.file_name(), "Untitled");
        return;
    }
    EXPECT_EQ(commands.file_name(), path);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
    EXPECT_FALSE(commands.unsaved());
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(table.model()->row_count(), GetParam().file_exists ? 1 : 0);
    EXPECT_EQ(recent.entries(), std::vector<std::string>{path});
}

INSTANTIATE_TEST_SUITE_P(Start, FileCommandsDefaultFileTest, ::testing::Values(
    DefaultFileCase{"NoFolder", false, false},
    DefaultFileCase{"NoFile", true, false},
    DefaultFileCase{"ExistingFile", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards the first start on a new account: the data folder does not exist until something made it,
// and the editor makes it (owner-only) so that the default rule file is created there.
TEST_F(FileCommandsTest, FirstStartMakesThePrivateDataFolderAndTheDefaultFile) {
    const std::string data_home = folder + "/fresh account/.local/share";
    // The folder as the editor finds it with the test's data home, the environment left as it was.
    auto folder_with_data_home = [&data_home] {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_home));
        std::string made = default_rule_folder();
        if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", saved);
        return made;
    };
    const std::string made = folder_with_data_home();
    EXPECT_EQ(made, data_home + "/Brannick");
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << "the folder exists";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    commands.set_default_file(made);
    EXPECT_EQ(commands.file_name(), made + "/DefaultRules.dvr");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(made + "/DefaultRules.dvr")));
    // An existing folder is used as it is.
    ASSERT_EQ(::chmod(made.c_str(), 0750), 0);
    EXPECT_EQ(folder_with_data_home(), made);
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

} // namespace
} // namespace dovrel::editor::test
