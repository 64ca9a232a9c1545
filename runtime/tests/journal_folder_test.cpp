// The durable record folder: what one process writes, the next one recovers in order; torn,
// damaged and half-written files are set aside (kept, reported), never read as records; a record written
// whole by a process that ended before putting it in place is taken.

#include "runtime/journal_folder.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>
#include <future>

namespace dovrel {
namespace {

namespace fs = std::filesystem;

// Records written by a child process: recover() skips the calling process's own records.
void write_in_child(const std::string& dir, const std::vector<tcl::DictEntries>& records) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        JournalFolder folder(dir);
        for (const auto& fields : records) {
            if (!folder.write(fields)) ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void put_file(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

TEST(JournalFolder, RecordsOfAnEarlierProcessComeBackInOrderAndLeaveWhenRemoved) {
    const std::string dir = test::make_scratch_subdir("journal-order") + "/port.journal/incoming";
    // Text with every kind of Tcl-special character and a line that looks like the trailer.
    const tcl::DictEntries odd{{"text", "a {b [c] $d\nend 5 00000000\n\\"}, {"peer", "+4712345678"}};
    std::vector<tcl::DictEntries> records;
    for (int i = 0; i < 12; ++i) records.push_back({{"n", std::to_string(i)}});
    records.push_back(odd);
    write_in_child(dir, records);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // Guards the folder of a port's journals, made with them: it took the umask.
    EXPECT_EQ(fs::status(fs::path(dir).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    JournalFolder folder(dir);
    std::vector<std::string> reported;
    auto entries = folder.recover([&](const std::string& path, const std::string&) { reported.push_back(path); });
    EXPECT_TRUE(reported.empty());
    ASSERT_EQ(entries.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(entries[i].fields, records[i]) << i;

    // This process's own records are not leftovers.
    ASSERT_TRUE(folder.write({{"n", "mine"}}));
    EXPECT_EQ(folder.recover({}).size(), records.size());

    for (const auto& entry : entries) JournalFolder::remove(entry.path);
    EXPECT_TRUE(folder.recover({}).empty());
}

struct DamagedCase {
    const char* name;
    std::string file_name;
    std::function<std::string(const std::string& good)> content;
};

class DamagedRecord : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedRecord, IsSetAsideWithItsReasonAndTheOthersStillCome) {
    const std::string dir = test::make_scratch_subdir(std::string("journal-") + GetParam().name);
    write_in_child(dir, {{{"n", "before"}}, {{"n", "after"}}});
    const std::string good = format_journal_record({{"text", "hello world"}, {"peer", "+47"}});
    // Sorts between the two good records.
    const std::string bad_path = dir + "/" + GetParam().file_name;
    put_file(bad_path, GetParam().content(good));

    std::vector<std::pair<std::string, std::string>> reported;
    auto entries = JournalFolder(dir).recover(
        [&](const std::string& path, const std::string& why) { reported.emplace_back(path, why); });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fields, (tcl::DictEntries{{"n", "before"}}));
    EXPECT_EQ(entries[1].fields, (tcl::DictEntries{{"n", "after"}}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, bad_path + ".damaged");
    EXPECT_FALSE(reported[0].second.empty());
    // Kept for the operator, byte for byte, and not reported again.
    EXPECT_EQ(test::read_text_file(bad_path + ".damaged"), GetParam().content(good));
    reported.clear();
    EXPECT_EQ(JournalFolder(dir).recover([&](const std::string& p, const std::string& w) { reported.emplace_back(p, w); })
                  .size(),
              2u);
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedRecord,
    testing::Values(
        DamagedCase{"torn", "0000000000001-1-0000000001.rec",
                    [](const std::string& good) { return good.substr(0, good.size() / 2); }},
        DamagedCase{"empty", "0000000000001-1-0000000001.rec", [](const std::string&) { return std::string(); }},
        DamagedCase{"flipped", "0000000000001-1-0000000001.rec",
                    [](std::string good) {
                        good[good.find("hello")] = 'j';
                        return good;
                    }},
        DamagedCase{"not_ours", "0000000000001-1-0000000001.rec",
                    [](const std::string&) { return std::string("random bytes \x01\x02\xff"); }},
        DamagedCase{"unfinished_write", ".0000000000001-1-0000000001.rec.1.1.tmp",
                    [](const std::string& good) { return good.substr(0, good.size() - 4); }}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Guards a direct message over a kill: the process ended after writing its record whole but before
// putting the file in place, and the next start set the record aside as unfinished, so the message,
// which the modem never sends again, was not handled. It comes back in its place among the others.
TEST(JournalFolder, ARecordWrittenWholeButNotPutInPlaceComesBackInItsPlace) {
    const std::string dir = test::make_scratch_subdir("journal-whole-temp");
    write_in_child(dir, {{{"n", "before"}}, {{"n", "after"}}});
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(dir)) found.push_back(item.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }();
    ASSERT_EQ(names.size(), 2u);
    // Named as the writer names a file in progress: after the first record, before the second.
    const std::string first = names[0];
    const std::string temp = dir + "/." + first.substr(0, first.size() - 4) + "5.rec.7.1.tmp";
    put_file(temp, format_journal_record({{"text", "direct 5"}}));

    std::vector<std::string> reported;
    auto entries = JournalFolder(dir).recover([&](const std::string& path, const std::string&) { reported.push_back(path); });
    EXPECT_TRUE(reported.empty());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].fields, (tcl::DictEntries{{"n", "before"}}));
    EXPECT_EQ(entries[1].fields, (tcl::DictEntries{{"text", "direct 5"}}));
    EXPECT_EQ(entries[2].fields, (tcl::DictEntries{{"n", "after"}}));
    JournalFolder::remove(entries[1].path);
    EXPECT_FALSE(fs::exists(temp));
}

// Guards the COMM thread's start: a FIFO under a record's name held the recovery in open, waiting for a
// writer, so the modem was never opened. It is set aside like a damaged record, and the others come.
TEST(JournalFolder, AFifoUnderARecordsNameIsSetAsideWithoutWaiting) {
    const std::string dir = test::make_scratch_subdir("journal-fifo");
    write_in_child(dir, {{{"n", "before"}}, {{"n", "after"}}});
    const std::string fifo = dir + "/0000000000001-1-0000000002.rec";  // sorts between the two
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::vector<std::pair<std::string, std::string>> reported;
    auto recovering = std::async(std::launch::async, [&] {
        return JournalFolder(dir).recover([&](const std::string& path, const std::string& why) {
            reported.emplace_back(path, why);
        });
    });
    if (recovering.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A writer lets the waiting open go on, so that the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "the recovery waits for a writer of the FIFO";
    }
    const auto entries = recovering.get();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].fields, (tcl::DictEntries{{"n", "after"}}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, fifo + ".damaged");
    EXPECT_NE(reported[0].second.find("not a regular file"), std::string::npos) << reported[0].second;
}

TEST(JournalFolder, AFolderThatCannotBeMadeIsAnErrorNotACrash) {
    const std::string dir = test::make_scratch_subdir("journal-blocked");
    put_file(dir + "/file", "x");
    auto written = JournalFolder(dir + "/file/incoming").write({{"n", "1"}});
    EXPECT_FALSE(written);
    EXPECT_TRUE(JournalFolder(dir + "/missing").recover({}).empty());
}

} // namespace
} // namespace dovrel

namespace journal_folder_test_race {

// Guards the writes of one thread against a recovery in another: a record's temporary file must be
// known as this process's own while it is written, or the recovery sets it aside as a dead writer's
// leftover and the write fails (seen as journal entries missing from outgoing requests).
TEST(JournalFolder, RecoveryLeavesTheWritesOfOtherThreadsAlone) {
    const std::string dir = dovrel::test::make_scratch_subdir("journal-race") + "/port.journal/outgoing";
    dovrel::JournalFolder folder(dir);
    ASSERT_TRUE(folder.write({{"n", "first"}}));
    std::atomic<bool> writing{true};
    std::vector<std::string> set_aside;
    std::thread recovering([&] {
        while (writing) folder.recover([&](const std::string& path, const std::string&) { set_aside.push_back(path); });
    });
    int failed = 0;
    std::string first_error;
    for (int i = 0; i < 2000; ++i) {
        auto written = folder.write({{"n", std::to_string(i)}});
        if (!written) {
            if (failed++ == 0) first_error = written.error();
        } else {
            dovrel::JournalFolder::remove(*written);
        }
    }
    writing = false;
    recovering.join();
    EXPECT_EQ(failed, 0) << first_error;
    EXPECT_TRUE(set_aside.empty()) << set_aside.front();
}

} // namespace journal_folder_test_race
