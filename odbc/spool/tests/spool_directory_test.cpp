// The spool directory: files dropped in are sent (with -alert from their option line), a sent file is
// deleted, a failed one moved to failed/, and an unreadable entry is reported once without stopping
// the others.

#include "odbc/spool/outgoing_spool.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>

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

TEST_F(SpoolDirectoryScan, ADirectoryAloneArmsTheScan) {
    QSignalSpy scans(m_spool.get(), &OutgoingSpool::scanned);
    m_spool->start(1);
    drop("a", "+1\n\nx");
    ASSERT_TRUE(scans.wait(5000));
    EXPECT_EQ(m_pushed.size(), 1u);
    m_spool->cancel();
}

} // namespace
} // namespace dovrel::odbc::spool
