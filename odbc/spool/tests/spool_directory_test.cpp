// The spool directory: files dropped in are sent (with -alert from their option line), a sent file is
// deleted, a failed one moved to failed/, and an unreadable entry is reported once without stopping
// the others.

#include "odbc/spool/outgoing_spool.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::odbc::spool {
namespace {

namespace fs = std::filesystem;

class SpoolDirectoryScan : public testing::Test {
protected:
    void SetUp() override {
        m_dir = test::make_scratch_subdir(testing::UnitTest::GetInstance()->current_test_info()->name());
        SpoolTimings timings;
        timings.second = std::chrono::milliseconds(10);
        timings.max_file_size = 1000;
        m_spool = std::make_unique<OutgoingSpool>(
            [this](const std::string& topic, const std::string& text) { m_log.push_back(topic + " " + text); },
            [this](const OutgoingRequest& request) { m_pushed.push_back(request); }, timings);
        m_spool->set_spool_dir(m_dir + "/");
    }

    void drop(const std::string& name, const std::string& content) {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << content;
    }

    std::string m_dir;
    std::unique_ptr<OutgoingSpool> m_spool;
    std::vector<std::string> m_log;
    std::vector<OutgoingRequest> m_pushed;
};

TEST_F(SpoolDirectoryScan, SendsDroppedFilesAndFinishesThem) {
    drop("1_1_1", "+4911\n\nHello\r\nWorld");
    drop("1_1_2", "+4922\n-alert 1\nFlash");
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 2u);
    std::map<std::string, OutgoingRequest> by_recipient;
    for (auto& r : m_pushed) by_recipient[r.recipient] = r;
    EXPECT_EQ(by_recipient["+4911"].text, "Hello\nWorld");
    EXPECT_FALSE(by_recipient["+4911"].alert);
    EXPECT_TRUE(by_recipient["+4922"].alert);
    const std::string sent = *by_recipient["+4911"].filename;
    const std::string failed = *by_recipient["+4922"].filename;
    EXPECT_EQ(sent, m_dir + "/1_1_1");

    // Pending: the directory is not read again until both are confirmed.
    drop("1_1_3", "+4933\n\nlater");
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 2u);

    m_spool->confirm_sent(sent, SendStatus::Sent, true);
    m_spool->confirm_sent(failed, SendStatus::Failed, true);
    EXPECT_FALSE(fs::exists(sent));
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_TRUE(fs::exists(m_dir + "/failed/1_1_2"));
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), "SMS-FILE-OUT MsgFile " + sent + ": Sent"), m_log.end());
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), "SMS-FILE-OUT MsgFile " + failed + ": Error"), m_log.end());

    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 3u);
    EXPECT_EQ(m_pushed.back().recipient, "+4933");  // the failed/ folder is not read
}

TEST_F(SpoolDirectoryScan, AnUnreadableEntryIsReportedOnceAndTheRestSent) {
    drop("big", std::string(2000, 'x'));
    drop("good", "+1\n\nok");
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 1u);
    EXPECT_EQ(m_pushed[0].recipient, "+1");
    m_spool->confirm_sent(*m_pushed[0].filename, SendStatus::Sent, true);
    m_spool->check_spool();
    EXPECT_EQ(std::count_if(m_log.begin(), m_log.end(),
                            [](const std::string& l) { return l.rfind("BGERROR DB thread - ", 0) == 0; }),
              1);
}

struct KeptEntryCase {
    const char* name;
    // Puts the entry "1_1_1" into the drop folder; elsewhere is a folder of the test's beside it.
    std::function<void(const std::string& drop, const std::string& elsewhere)> make;
    const char* why;  // the end of the error, after the entry's quoted path
};
void PrintTo(const KeptEntryCase& row, std::ostream* out) { *out << row.name; }

class KeptSpoolEntry : public SpoolDirectoryScan, public testing::WithParamInterface<KeptEntryCase> {};

// What the reading never sends stays in the drop folder (README: what -clean removes, what stays); the
// log says why once, and the messages beside it still go out.
TEST_P(KeptSpoolEntry, StaysAndIsReportedOnce) {
    const KeptEntryCase& row = GetParam();
    const std::string elsewhere = test::make_scratch_subdir(std::string("elsewhere-") + row.name);
    std::ofstream(elsewhere + "/secret") << "+1\n\nnot for the air";
    row.make(m_dir, elsewhere);
    drop("1_1_2", "+2\n\nok");
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 1u);
    EXPECT_EQ(m_pushed[0].recipient, "+2");
    m_spool->confirm_sent(*m_pushed[0].filename, SendStatus::Sent, true);
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 1u);
    const std::string said = "BGERROR \"" + m_dir + "/1_1_1\" " + row.why;
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), said), 1) << said << "\n" << testing::PrintToString(m_log);
    EXPECT_TRUE(fs::symlink_status(m_dir + "/1_1_1").type() != fs::file_type::not_found);
    EXPECT_EQ(test::read_text_file(elsewhere + "/secret"), "+1\n\nnot for the air");
}

INSTANTIATE_TEST_SUITE_P(
    NotSent, KeptSpoolEntry,
    testing::Values(
        // A hard link to a file its sender may not read (fs.protected_hardlinks off).
        KeptEntryCase{"AHardLink",
                      [](const std::string& d, const std::string& e) {
                          ASSERT_EQ(::link((e + "/secret").c_str(), (d + "/1_1_1").c_str()), 0);
                      },
                      "has 2 links: not read, since another of its names may be a file its sender may not read; it "
                      "stays in the drop folder"},
        KeptEntryCase{"ASymbolicLink",
                      [](const std::string& d, const std::string& e) { fs::create_symlink(e + "/secret", d + "/1_1_1"); },
                      "is a symbolic link, not followed; it stays in the drop folder"},
        KeptEntryCase{"AFifo",
                      [](const std::string& d, const std::string&) { ASSERT_EQ(::mkfifo((d + "/1_1_1").c_str(), 0600), 0); },
                      "is not a regular file; it stays in the drop folder"}),
    [](const testing::TestParamInfo<KeptEntryCase>& info) { return std::string(info.param.name); });

TEST_F(SpoolDirectoryScan, ADirectoryAloneArmsTheScan) {
    QSignalSpy scans(m_spool.get(), &OutgoingSpool::scanned);
    m_spool->start(1);
    drop("a", "+1\n\nx");
    ASSERT_TRUE(scans.wait(5000));
    EXPECT_EQ(m_pushed.size(), 1u);
    m_spool->cancel();
}

struct FailedFileCase {
    const char* name;
    // Puts something at "failed" in the drop folder; root holds root's own "1_1_2", which the message
    // must not reach. Gives the folder that then holds root's file.
    std::function<std::string(const std::string& drop, const std::string& root)> make;
    const char* kept_as;  // in the drop folder
    const char* why;      // "" when kept in failed/
    bool needs_root;
};
void PrintTo(const FailedFileCase& row, std::ostream* out) { *out << row.name; }

class FailedSpoolFile : public SpoolDirectoryScan, public testing::WithParamInterface<FailedFileCase> {};

// Guards against a failed message moved through whatever a member of the folder's group put at
// "failed" (into any folder, over root's files), or over a message kept there before.
TEST_P(FailedSpoolFile, IsKeptWithoutFollowingOrReplacing) {
    const FailedFileCase& row = GetParam();
    if (row.needs_root && ::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    const std::string root = test::make_scratch_subdir(std::string("root-only-") + row.name);
    std::ofstream(root + "/1_1_2") << "root's";
    const std::string roots_folder = row.make(m_dir, root);
    drop("1_1_2", "+4922\n\nfailed");
    m_spool->check_spool();
    ASSERT_EQ(m_pushed.size(), 1u);
    const std::string message = m_dir + "/1_1_2";
    m_spool->confirm_sent(message, SendStatus::Failed, true);

    const std::string kept = m_dir + "/" + row.kept_as;
    const std::string said = "SMS-FILE-OUT MsgFile " + message + ": " +
                             (*row.why ? "Kept as " + kept + ": \"" + m_dir + "/failed\" " + row.why : "Moved to " + kept);
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), said), m_log.end()) << said << "\n" << testing::PrintToString(m_log);
    EXPECT_EQ(test::read_text_file(kept), "+4922\n\nfailed");
    EXPECT_FALSE(fs::exists(message));
    EXPECT_EQ(test::read_text_file(roots_folder + "/1_1_2"), "root's");
    m_spool->check_spool();
    EXPECT_EQ(m_pushed.size(), 1u) << "a kept message is read again";
}

std::string make_nothing(const std::string&, const std::string& root) { return root; }

INSTANTIATE_TEST_SUITE_P(
    AtFailed, FailedSpoolFile,
    testing::Values(
        FailedFileCase{"NothingThere", make_nothing, "failed/1_1_2", "", false},
        FailedFileCase{"ALink",
                       [](const std::string& d, const std::string& r) {
                           fs::create_directory_symlink(r, d + "/failed");
                           return r;
                       },
                       ".failed.1_1_2", "is a symbolic link, not followed", false},
        FailedFileCase{"AFile",
                       [](const std::string& d, const std::string& r) {
                           // Over the size limit, so that the reading takes it for no message and it stays.
                           std::ofstream(d + "/failed") << std::string(2000, 'x');
                           return r;
                       },
                       ".failed.1_1_2", "is not a folder", false},
        FailedFileCase{"AnotherUsersFolder",
                       [](const std::string& d, const std::string& r) {
                           fs::create_directory(d + "/failed");
                           EXPECT_EQ(::chown((d + "/failed").c_str(), 65534, 65534), 0);
                           return r;
                       },
                       ".failed.1_1_2", "belongs to another user", true},
        // failed/ itself holds a message of that name from before: the new one goes beside it.
        FailedFileCase{"ANameAlreadyKept",
                       [](const std::string& d, const std::string& r) {
                           fs::rename(r, d + "/failed");
                           return d + "/failed";
                       },
                       "failed/1_1_2.1", "", false}),
    [](const testing::TestParamInfo<FailedFileCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace dovrel::odbc::spool
