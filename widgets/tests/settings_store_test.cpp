// The settings store: its file, values kept as written, and the recent-file ring.

#include "widgets/settings_store.h"

#include "testsupport/scratch_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The tests expect these options to put the store's file at home + "/.dovrel-1/ini".
sys::ApplicationOptions dovrel_options() {
    sys::ApplicationOptions o;
    o.appname = "Dovrel";
    o.version = "1.87";
    o.major = "1";
    return o;
}

class SettingsStore : public testing::Test {
protected:
    // Each test gets its own scratch home, so no two tests share a file.
    void SetUp() override { home = QString::fromStdString(dovrel::test::make_scratch_subdir("home")); }
    // Uses EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
    // functions returning void.
    sys::Application open_store() {
        sys::Application store(dovrel_options(), home);
        EXPECT_TRUE(store.open().ok());
        return store;
    }
    // Creates the directory first and writes the raw file before any store is opened, so a test
    // starts from exactly that text.
    void write_file(const QByteArray& text) {
        QDir().mkpath(home + "/.dovrel-1");
        QFile f(home + "/.dovrel-1/ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString home;
};

// A value with backslashes, commas, a semicolon and an equals sign must come back byte for byte,
// and the file must hold exactly one section with one line. A missing key gives the fallback. A
// value containing a newline is refused.
TEST_F(SettingsStore, ValuesReachTheFileAtOnceAndReadBackUnchanged) {
    const QString tricky = "C:\\Rules\\a,b;c = d.dvr";  // QSettings would rewrite these
    {
        auto store = open_store();
        EXPECT_EQ(store.file_path(), home + "/.dovrel-1/ini");
        ASSERT_TRUE(store.set_reg_value("recentFiles", "0", tricky).ok());
        EXPECT_EQ(store.get_reg_value("other", "x", "fallback"), QStringLiteral("fallback"));
        EXPECT_FALSE(store.set_reg_value("s", "n", "two\nlines").ok());
    }
    QFile f(home + "/.dovrel-1/ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[recentFiles]\n0=") + tricky.toUtf8() + "\n");
    auto again = open_store();
    EXPECT_EQ(again.get_reg_value("recentFiles", "0"), tricky);
}

// The first push into an empty ring sets "last" to "0" and writes the path into slot 0.
TEST_F(SettingsStore, EmptyStoreFirstPushWritesSlotZero) {
    auto store = open_store();
    EXPECT_TRUE(store.get_mru("recentFiles", 5).isEmpty());
    ASSERT_TRUE(store.push_mru("recentFiles", "/a.dvr", 5).ok());
    EXPECT_EQ(store.get_reg_value("recentFiles", "last"), QStringLiteral("0"));
    EXPECT_EQ(store.get_reg_value("recentFiles", "0"), QStringLiteral("/a.dvr"));
}

// With a ring of 5, the sixth push overwrites "/1", and reading lists the newest first. Pushing
// "/4", which is already listed, changes neither the order nor the file, as a freshly opened store
// shows.
TEST_F(SettingsStore, SixPushesKeepTheFiveNewestAndARepeatMovesNothing) {
    auto store = open_store();
    for (const char* f : {"/1", "/2", "/3", "/4", "/5", "/6"}) ASSERT_TRUE(store.push_mru("r", f, 5).ok());
    EXPECT_EQ(store.get_mru("r", 5), QStringList({"/6", "/5", "/4", "/3", "/2"}));
    ASSERT_TRUE(store.push_mru("r", "/4", 5).ok());
    EXPECT_EQ(store.get_mru("r", 5), QStringList({"/6", "/5", "/4", "/3", "/2"}));
    EXPECT_EQ(open_store().get_mru("r", 5), QStringList({"/6", "/5", "/4", "/3", "/2"}));  // from the file
}

struct RingCase {
    const char* name;
    const char* file;
    // Ring contents listed newest first, as get_mru returns them.
    QStringList read;        // get_mru with ring size 5
    QStringList after_push;  // after pushing "/new"
};

class RecentRing : public SettingsStore, public testing::WithParamInterface<RingCase> {};

TEST_P(RecentRing, ReadAndPush) {
    write_file(GetParam().file);
    auto store = open_store();
    EXPECT_EQ(store.get_mru("r", 5), GetParam().read);
    ASSERT_TRUE(store.push_mru("r", "/new", 5).ok());
    EXPECT_EQ(store.get_mru("r", 5), GetParam().after_push);
}

// EmptySlotsSkipped: last=2 reads slots 2, 1 and 0, skips the empty slots 4 and 3, and the push
// fills slot 3. NoLastMeansEmpty: without "last", slot 0 is not read. WrapsAtRingEnd: last=4 reads
// 4, then 0 after the empty slots; the next push goes to (4+1) mod 5 = 0, replacing "/a".
INSTANTIATE_TEST_SUITE_P(
    Files, RecentRing,
    testing::Values(
        // A "last" beyond the ring is read modulo the ring: slots 2, 1, 0, 4, 3; and the next push
        // goes to slot 3 (the oldest), a slot that is read, instead of slot 8 which never is.
        RingCase{"LastBeyondRing", "[r]\nlast=7\n0=/s0\n1=/s1\n2=/s2\n3=/s3\n4=/s4\n",
                 {"/s2", "/s1", "/s0", "/s4", "/s3"},
                 {"/new", "/s2", "/s1", "/s0", "/s4"}},
        RingCase{"EmptySlotsSkipped", "[r]\nlast=2\n0=/a\n1=/b\n2=/c\n", {"/c", "/b", "/a"}, {"/new", "/c", "/b", "/a"}},
        RingCase{"NoLastMeansEmpty", "[r]\n0=/a\n", {}, {"/new"}},
        RingCase{"WrapsAtRingEnd", "[r]\nlast=4\n0=/a\n4=/e\n", {"/e", "/a"}, {"/new", "/e"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
