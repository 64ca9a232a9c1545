// Store message: the record appended with CR LF, numbered files, the text encoding, and file names
// that a message's values cannot steer out of their folder.

#include "rules/actions/store_message_action.h"
#include "rules/tests/actions_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace dovrel::rules::test {
namespace {

std::string read_all(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

class StoreMessage : public ActionsFixture {
protected:
    std::string path(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }
    QTemporaryDir m_dir;
};

TEST_F(StoreMessage, AppendsTheRecordWithQuotesDoubled) {
    auto v = vars({{"Message", "He said \"hi\""}, {"Sender", "+49"}});
    const std::string file = path("logs/sub/messages.txt");
    for (int i = 0; i < 2; ++i) {
        auto done = run("store", {{"edit:filename", file}, {"edit:logformat", "[%Sender%];\"[%Message%]\""}}, v);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(*done, ActionOutcome::Done);
    }
    EXPECT_EQ(read_all(file), "+49;\"He said \"\"hi\"\"\"\r\n+49;\"He said \"\"hi\"\"\"\r\n");
}

TEST_F(StoreMessage, WritesTheConfiguredEncoding) {
    auto v = vars({{"Message", "Grüße €"}});
    m_engine->set_port_settings({{"special", "textenc iso8859-15"}});
    ASSERT_TRUE(run("store", {{"edit:filename", path("latin.txt")}, {"edit:logformat", "[%Message%]"}}, v));
    EXPECT_EQ(read_all(path("latin.txt")), "Gr\xfc\xdf" "e \xa4\r\n");
    m_engine->set_port_settings({{"special", "textenc ansi"}});
    ASSERT_TRUE(run("store", {{"edit:filename", path("ansi.txt")}, {"edit:logformat", "[%Message%]"}}, v));
    EXPECT_EQ(read_all(path("ansi.txt")), "Grüße €\r\n");
}

TEST_F(StoreMessage, NumberedFilesCountOnFromTheLastName) {
    auto v = vars({{"Message", "m"}});
    const std::string pattern = path("msg???.txt");
    ASSERT_TRUE(run("store", {{"edit:filename", pattern}, {"edit:logformat", "1"}}, v));
    ASSERT_TRUE(run("store", {{"edit:filename", pattern}, {"edit:logformat", "2"}}, v));
    EXPECT_EQ(read_all(path("msg001.txt")), "1\r\n");
    EXPECT_EQ(read_all(path("msg002.txt")), "2\r\n");

    // Without an earlier name the last existing file gives the counter (msg000 -> msg001).
    QDir().mkpath(QString::fromStdString(path("other")));
    QFile(QString::fromStdString(path("other/in000.log"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(run("store", {{"edit:filename", path("other/in???.log")}, {"edit:logformat", "x"}}, v));
    EXPECT_EQ(read_all(path("other/in001.log")), "x\r\n");
}

TEST(NumberedFile, AFieldThatOverflowsKeepsCounting) {
    NumberedFileMemory memory{{"/d/m??.txt", "/d/m99.txt"}};
    EXPECT_EQ(next_numbered_file("/d/m??.txt", memory), "/d/m100.txt");
    EXPECT_EQ(next_numbered_file("/d/m??.txt", memory), "/d/m101.txt");
    NumberedFileMemory letters{{"/d/m??.txt", "/d/mab.txt"}};
    EXPECT_EQ(next_numbered_file("/d/m??.txt", letters), "/d/m01.txt");
}

struct FileNameRow {
    const char* name;
    const char* value;
    bool refused;
};

class StoreFileNames : public StoreMessage, public testing::WithParamInterface<FileNameRow> {};

TEST_P(StoreFileNames, RefuseValuesThatLeaveTheFolder) {
    auto v = vars({{"Sender", GetParam().value}});
    auto result = run("store", {{"edit:filename", path("in-[%Sender%].txt")}, {"edit:logformat", "x"}}, v);
    EXPECT_EQ(!result.ok(), GetParam().refused);
    if (!result) {
        EXPECT_EQ(result.error(), "File name refused: the value of [%Sender%] holds a path separator, \"..\" or NUL");
    }
}

TEST(StoreFileName, RefusesNulAndLeadingSlash) {
    RuleVariables v;
    v.set("S", std::string("a\0b", 3));
    EXPECT_FALSE(substitute_file_name("x[%S%]", v, null_log()));
    v.set("S", "/etc/x");
    EXPECT_FALSE(substitute_file_name("[%S%]", v, null_log()));
    v.set("S", "ok");
    EXPECT_EQ(substitute_file_name("/var/log/[%S%]", v, null_log()).value(), "/var/log/ok");
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoreFileNames,
    testing::Values(FileNameRow{"PlainNumber", "+49171", false}, FileNameRow{"Slash", "a/b", true},
                    FileNameRow{"Backslash", "a\\b", true}, FileNameRow{"DotDot", "..", true},
                    FileNameRow{"Absolute", "/etc/passwd", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreMessage, UndefinedVariableGoesToTheStatusDisplay) {
    auto v = vars({});
    auto result = run("store", {{"edit:filename", path("x.txt")}, {"edit:logformat", "[%Nope%]"}}, v);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ActionOutcome::Skipped);
    EXPECT_EQ(m_status, std::vector<std::string>{"Undefined variable: [%Nope%]"});
    auto unwritable = run("store", {{"edit:filename", "/proc/dovrel-none/x.txt"}, {"edit:logformat", "x"}}, v);
    EXPECT_FALSE(unwritable);
}

} // namespace
} // namespace dovrel::rules::test
