// The plugin files a port may enable: names, order, and the files and folders refused because
// someone else could have written them.

#include "platform/plugin_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace plugin_files_test {

using namespace dovrel::platform;

namespace {

std::vector<std::string> names_of(const std::vector<PluginFile>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.name);
    return names;
}

class PluginFilesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string make(const QString& name, mode_t mode = 0644) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("proc incoming_sms {record} {}\n");
        file.close();
        EXPECT_EQ(::chmod(file.fileName().toLocal8Bit().constData(), mode), 0);
        return file.fileName().toStdString();
    }
    std::string folder() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
};

TEST(PluginName, OnlyLowerCaseLettersDigitsUnderscoreAndDash) {
    for (const char* good : {"a", "sms_log", "reply-2", "0"}) EXPECT_TRUE(is_plugin_name(good)) << good;
    for (const char* bad : {"", "A", "a b", "../x", "a.b", "caf\xc3\xa9", "a/b"}) EXPECT_FALSE(is_plugin_name(bad)) << bad;
}

TEST_F(PluginFilesTest, SortedWithoutRegardToCaseAndNamedInLowerCase) {
    make("b.app");
    make("A.app");
    make("c.app");
    auto files = list_plugin_files(folder());
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(names_of(*files), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(files->front().path, folder() + "/A.app");  // the file itself, in its own spelling
}

TEST_F(PluginFilesTest, FilesThatMayNotRunAreLeftOut) {
    make("good.app");
    make("Two Words.app");              // no plugin name
    make("dot.name.app");               // no plugin name
    make("notes.txt");                  // another extension
    make("shared.app", 0664);           // writable by the group
    make("open.app", 0646);             // writable by others
    make("GOOD.app");                   // the same name as good.app in another case: the first wins
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.app")));  // not a regular file
    if (::geteuid() == 0) {
        const std::string foreign = make("foreign.app");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);  // nobody's file
    }
    auto files = list_plugin_files(folder());
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(names_of(*files), (std::vector<std::string>{"good"}));
    EXPECT_EQ(files->front().path, folder() + "/GOOD.app");  // "GOOD.app" sorts before "good.app"
}

TEST_F(PluginFilesTest, AFolderOthersMayWriteToOrNoFolderGivesNoPlugins) {
    make("a.app");
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    auto open_folder = list_plugin_files(folder());
    ASSERT_FALSE(open_folder.ok());
    EXPECT_NE(open_folder.error().find("writable by group or others"), std::string::npos);
    EXPECT_FALSE(list_plugin_files(folder() + "/missing").ok());
}

} // namespace

} // namespace plugin_files_test
