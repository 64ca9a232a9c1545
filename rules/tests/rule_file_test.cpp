#include "rules/rule_file.h"
#include "rules/rule_loading.h"

#include "testsupport/ordinary_user.h"
#include "testsupport/scratch_env.h"

#include <QFile>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dovrel::rules {
namespace {

class RuleFileTest : public testing::Test {
protected:
    std::string path(const std::string& name) { return m_dir + "/" + name; }
    void write_raw(const std::string& file, const std::string& bytes) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string read_raw(const std::string& file) {
        QFile f(QString::fromStdString(file));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    std::string m_dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(RuleFileTest, WritesMagicAndEnciphersEveryLine) {
    ASSERT_TRUE(fio_write(path("a.dvr"), "DSN=sms", {"mark {} {} {edit:mark x}"}).ok());
    std::string raw = read_raw(path("a.dvr"));
    EXPECT_EQ(raw.substr(0, 22), "DVRv1.01\n7+2MmCnvtNs=\n");
    auto lines = fio_read(path("a.dvr"));
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(*lines, (std::vector<std::string>{"DVRv1.01", "DSN=sms", "mark {} {} {edit:mark x}"}));
}

TEST_F(RuleFileTest, EmptyConnectionIsEightBlanksEnciphered) {
    ASSERT_TRUE(fio_write(path("e.dvr"), "", {}).ok());
    EXPECT_EQ(read_raw(path("e.dvr")), "DVRv1.01\ntpS3lcNFAHg=\n");
    EXPECT_EQ(*fio_read(path("e.dvr")), (std::vector<std::string>{"DVRv1.01", ""}));
}

TEST_F(RuleFileTest, OldVersionIsReadAsPlainTextAndSavedEnciphered) {
    write_raw(path("old.dvr"), "DVRv1.00\r\nDSN=sms\r\nmark a b {edit:mark x}\r\n");
    auto lines = fio_read(path("old.dvr"));
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(*lines, (std::vector<std::string>{"DVRv1.00", "DSN=sms", "mark a b {edit:mark x}"}));
    ASSERT_TRUE(fio_write(path("old.dvr"), (*lines)[1], {(*lines)[2]}).ok());
    EXPECT_EQ(read_raw(path("old.dvr")).substr(0, 9), "DVRv1.01\n");
}

TEST_F(RuleFileTest, AcceptsEveryLineEnd) {
    write_raw(path("cr.dvr"), "DVRv1.01\r7+2MmCnvtNs=\r\rtpS3lcNFAHg=\n");
    auto lines = fio_read(path("cr.dvr"));
    ASSERT_TRUE(lines.ok()) << lines.error();
    // The empty line among the records stays, as the editor shows it.
    EXPECT_EQ(*lines, (std::vector<std::string>{"DVRv1.01", "DSN=sms", "", ""}));
}

TEST_F(RuleFileTest, OnlyTheMagicLineIsAnEmptyTable) {
    write_raw(path("m.dvr"), "DVRv1.01\n");
    EXPECT_EQ(*fio_read(path("m.dvr")), (std::vector<std::string>{"DVRv1.01"}));
    auto rules = load_rules(path("m.dvr"));
    ASSERT_TRUE(rules.ok());
    EXPECT_EQ(rules->connection, "");
    EXPECT_TRUE(rules->actions.empty());
}

struct BadFileRow {
    const char* name;
    const char* content;
};

class WrongMagic : public RuleFileTest, public testing::WithParamInterface<BadFileRow> {};

// First lines that are no magic line: another version, a blank line, trailing blanks, empty file.
INSTANTIATE_TEST_SUITE_P(FirstLines, WrongMagic,
                         testing::Values(BadFileRow{"other_version", "DVRv1.02\n"},
                                         BadFileRow{"blank_line", "\nDVRv1.01\n"},
                                         BadFileRow{"trailing_blank", "DVRv1.01 \n"},
                                         BadFileRow{"empty_file", ""},
                                         BadFileRow{"garbage", "\x01\x02\xff"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(WrongMagic, IsRefusedWithTheFormatError) {
    write_raw(path("w.dvr"), GetParam().content);
    EXPECT_EQ(fio_read(path("w.dvr")).error(), "Wrong file format");
    EXPECT_EQ(load_rules(path("w.dvr")).error(), "Wrong file format or version");
}

TEST_F(RuleFileTest, ReportsChannelAndCipherErrors) {
    EXPECT_NE(fio_read(path("missing.dvr")).error().find("couldn't open"), std::string::npos);
    write_raw(path("bad.dvr"), "DVRv1.01\n7+2MmCnvtNs=\n%%%\n");
    EXPECT_NE(fio_read(path("bad.dvr")).error().find("line 3"), std::string::npos);
    EXPECT_FALSE(fio_write(path("no/such/dir/x.dvr"), "", {}).ok());
}

// Guards the mend: lines enciphered under another installation's key, or Base64 that was never a
// rule line, decipher to bytes that are no UTF-8 text; they were taken as rows of garbage.
TEST_F(RuleFileTest, LinesThatDecipherToNoTextAreTheWrongFormat) {
    ASSERT_TRUE(fio_write(path("k.dvr"), "DSN=sms", {"mark a {} {edit:mark m}"}, "other").ok());
    write_raw(path("b.dvr"), "DVRv1.01\ntpS3lcNFAHg=\nAAAAAAAAAAAAAAAAAAAAAA==\n");
    for (const char* name : {"k.dvr", "b.dvr"}) {
        EXPECT_EQ(fio_read(path(name)).error(), "Wrong file format") << name;
        EXPECT_EQ(load_rules(path(name)).error(), "Wrong file format or version") << name;
    }
    // Text in any script deciphers as it was written.
    ASSERT_TRUE(fio_write(path("u.dvr"), "", {"mark \xc3\xa6\xe2\x82\xac {} {edit:mark m}"}).ok());
    EXPECT_EQ(fio_read(path("u.dvr")).value_or({}).at(2), "mark \xc3\xa6\xe2\x82\xac {} {edit:mark m}");
}

// Guards the mend: opening a FIFO blocked until another process wrote to it.
TEST_F(RuleFileTest, OnlyRegularFilesAreRead) {
    ASSERT_EQ(::mkfifo(path("pipe.dvr").c_str(), 0600), 0);
    EXPECT_NE(fio_read(path("pipe.dvr")).error().find("not a regular file"), std::string::npos);
    EXPECT_NE(load_rules(path("pipe.dvr")).error().find("not a regular file"), std::string::npos);
    EXPECT_FALSE(fio_read(m_dir).ok());
    ASSERT_TRUE(fio_write(path("real.dvr"), "DSN=sms", {}).ok());
    ASSERT_EQ(::symlink(path("real.dvr").c_str(), path("link.dvr").c_str()), 0);
    EXPECT_EQ(fio_read(path("link.dvr")).value_or({}), (std::vector<std::string>{"DVRv1.01", "DSN=sms"}));
}

TEST_F(RuleFileTest, FailedWriteKeepsThePreviousFile) {
    ASSERT_TRUE(fio_write(path("k.dvr"), "DSN=sms", {}).ok());
    std::string before = read_raw(path("k.dvr"));
    // A key nettle refuses makes the write fail after the file name was accepted.
    EXPECT_FALSE(fio_write(path("k.dvr"), "DSN=other", {}, "").ok());
    EXPECT_EQ(read_raw(path("k.dvr")), before);
}

TEST_F(RuleFileTest, RefusesOversizedFiles) {
    write_raw(path("big.dvr"), "DVRv1.00\n" + std::string(200, 'x') + "\n");
    EXPECT_FALSE(read_rule_file_text(path("big.dvr"), "wrong", kDefaultCipherKey, 100).ok());
}

TEST_F(RuleFileTest, LoaderSkipsEmptyLinesAndNotesSql) {
    ASSERT_TRUE(fio_write(path("l.dvr"), "DSN=x  ",
                          {"mark a {} {edit:mark m}", "", "sql q {} {edit:query {select 1}}"})
                    .ok());
    auto rules = load_rules(path("l.dvr"));
    ASSERT_TRUE(rules.ok()) << rules.error();
    EXPECT_EQ(rules->connection, "DSN=x");  // trailing blanks are lost on the way
    ASSERT_EQ(rules->actions.size(), 2u);
    EXPECT_EQ(rules->actions[1].type, "sql");
    EXPECT_TRUE(rules->has_sql);
}

TEST_F(RuleFileTest, LoaderNamesTheLineOfABrokenRecord) {
    ASSERT_TRUE(fio_write(path("r.dvr"), "", {"mark a {} {edit:mark m}", "mark {unbalanced"}).ok());
    EXPECT_NE(load_rules(path("r.dvr")).error().find("rule file line 4"), std::string::npos);
}

// Saving a rule file that is already there treats it as the user set it: the user's right to write
// the file decides (not the folder's), and its mode and its other names stay. Every case runs as an
// ordinary user, since root may write any file.
struct SaveRow {
    const char* name;
    int file_mode;  // -1: no file of that name before the save
    mode_t folder_mode;
    bool through_symlink;   // saved through a symbolic link to the file
    bool second_hard_link;  // the file has another name too
    std::size_t name_length;
    bool saves;
    mode_t mode_after;
};
void PrintTo(const SaveRow& row, std::ostream* out) { *out << row.name; }

class RuleFileSave : public testing::TestWithParam<SaveRow> {};

TEST_P(RuleFileSave, KeepsTheFileAsTheUserSetIt) {
    DOVREL_RUN_AS_ORDINARY_USER();
    const auto& row = GetParam();
    namespace fs = std::filesystem;
    const std::string dir = test::make_scratch_subdir(std::string("save-") + row.name);
    const std::string folder = dir + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string name = std::string(row.name_length - 4, 'r') + ".dvr";
    const std::string file = folder + "/" + name;
    if (row.file_mode >= 0) {
        const Status made = fio_write(file, "DSN=old", {"mark old {} {edit:mark old}"});
        ASSERT_TRUE(made.ok()) << made.error();
        ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(row.file_mode)), 0);
    }
    if (row.second_hard_link) {
        ASSERT_EQ(::link(file.c_str(), (dir + "/other.dvr").c_str()), 0);
    }
    std::string saved_as = file;
    if (row.through_symlink) {
        saved_as = dir + "/link.dvr";
        ASSERT_EQ(::symlink(file.c_str(), saved_as.c_str()), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    const Status written = fio_write(saved_as, "DSN=new", {"mark new {} {edit:mark new}"});
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    EXPECT_EQ(written.ok(), row.saves) << written.error();
    if (!row.saves) {
        EXPECT_EQ(written.error(), "cannot write \"" + saved_as + "\": " + std::strerror(EACCES));
    }
    auto lines = fio_read(file);
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(lines->at(1), row.saves ? "DSN=new" : "DSN=old");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.mode_after);
    if (row.second_hard_link) {
        EXPECT_EQ(info.st_nlink, 2u);
        EXPECT_EQ(test::read_text_file(dir + "/other.dvr"), test::read_text_file(file));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});  // no temporary file left behind
}

INSTANTIATE_TEST_SUITE_P(
    Files, RuleFileSave,
    testing::Values(
        // a rule file the user made read-only was replaced without a word
        SaveRow{"read_only_file", 0444, 0755, false, false, 8, false, 0444},
        // the same through a link to it
        SaveRow{"read_only_file_through_a_link", 0444, 0755, true, false, 8, false, 0444},
        // a read-only file in a read-only folder: refused all the same
        SaveRow{"read_only_file_in_a_read_only_folder", 0444, 0555, false, false, 8, false, 0444},
        // a writable file in a shared folder the user may not write could not be saved
        SaveRow{"writable_file_in_a_read_only_folder", 0666, 0555, false, false, 8, true, 0666},
        // an existing file lost its mode (0644 became 0600)
        SaveRow{"group_readable_file", 0644, 0755, false, false, 8, true, 0644},
        // a new file is its owner's alone, as before
        SaveRow{"new_file", -1, 0755, false, false, 8, true, 0600},
        // the other name of a file with two hard links kept the old content
        SaveRow{"second_hard_link", 0640, 0755, false, true, 8, true, 0640},
        // a file name that fits the folder could not be saved: the temporary name was longer
        SaveRow{"name_of_249_characters", 0600, 0755, false, false, 249, true, 0600}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::rules
