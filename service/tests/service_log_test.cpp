#include "service/service_log.h"

#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <unistd.h>
#include <regex>
#include <sstream>

using dovrel::service::ServiceLog;

namespace {

// Strips the time stamps so lines can be compared.
std::string without_stamps(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"), "");
}

class ServiceLogTest : public testing::Test {
protected:
    std::string path = dovrel::test::make_scratch_subdir("log") + "/da4com1.log";
    std::vector<std::string> statuses;
    ServiceLog log{path, [this](const std::string& m) {
                       statuses.push_back(m);
                       return true;
                   }};
};

} // namespace

TEST_F(ServiceLogTest, LineFormatCrLfAndUpperCaseTopic) {
    log.log("status", "Port opened");
    log.log("BGERROR", "one\ntwo");
    const std::string text = dovrel::test::read_text_file(path);
    EXPECT_TRUE(std::regex_match(text.substr(0, 20), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")));
    EXPECT_EQ(without_stamps(text), "<STATUS> Port opened\r\n<BGERROR> one\r\ntwo\r\n");
    EXPECT_EQ(statuses, std::vector<std::string>{"Port opened"});
}

// Guards against losing the only copy of what happened before a crash: each start keeps the previous
// process's log as "<log>.1" (one generation) and starts the log itself empty.
TEST_F(ServiceLogTest, FirstLineKeepsThePreviousLogAsDotOne) {
    { std::ofstream(path) << "log of the run before\n"; }
    { std::ofstream(path + ".1") << "log of two runs before\n"; }
    log.log("STATUS", "started");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)), "<STATUS> started\r\n");
    EXPECT_EQ(dovrel::test::read_text_file(path + ".1"), "log of the run before\n");

    // The next process keeps this one's log in turn.
    log.close();
    ServiceLog next(path, nullptr);
    next.log("STATUS", "started again");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)), "<STATUS> started again\r\n");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path + ".1")), "<STATUS> started\r\n");
}

TEST_F(ServiceLogTest, SizeLimitRestartKeepsNoCopy) {
    log.set_size_limit(10);
    log.log("IO", "first entry");
    log.log("IO", "second");
    EXPECT_FALSE(std::ifstream(path + ".1").good());
}

TEST_F(ServiceLogTest, SuppressionDropsEntryAndItsStatus) {
    log.set_suppression({"<IO-SENSE>*", "*Port opened*"});
    log.log("IO-SENSE", "x");
    log.log("STATUS", "Port opened");
    log.log("IO", "kept");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)), "<IO> kept\r\n");
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ServiceLogTest, InvalidGlobOnlyFailsToMatch) {
    log.set_suppression({"[abc"});
    log.log("IO", "[abc");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)), "<IO> [abc\r\n");
}

TEST_F(ServiceLogTest, SizeLimitRestartsAtTheBeginningWithoutCutting) {
    log.set_size_limit(40);
    log.log("IO", std::string(200, 'a'));
    log.log("IO", "b");
    // The restart line and the new entry overwrite the start; the tail of the old entry remains.
    const std::string text = without_stamps(dovrel::test::read_text_file(path));
    EXPECT_EQ(text.rfind("<LOG> Log size exceeded 40, starting from scratch\r\n<IO> b\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("aaaa\r\n"), std::string::npos);
}

TEST_F(ServiceLogTest, ZeroLimitRestartsEveryEntryAfterTheFirst) {
    log.set_size_limit(0);
    log.log("IO", "first");
    log.log("IO", "second");
    log.log("IO", "third");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)).rfind("<LOG> Log size exceeded 0, starting from scratch\r\n<IO> third\r\n", 0), 0u);
}

// Guards against a log cut short under the running service (truncate -s0, logrotate's copytruncate):
// the next line goes to the file's new end, never to the old offset behind a run of NUL bytes.
struct TruncateRow {
    const char* name;
    std::optional<std::int64_t> size_limit;  // a limit the first lines pass, so the log restarts
};

class ServiceLogTruncated : public ServiceLogTest, public testing::WithParamInterface<TruncateRow> {};

TEST_P(ServiceLogTruncated, NextLineStartsTheFileWithoutAGap) {
    log.set_size_limit(GetParam().size_limit);
    log.log("IO", std::string(300, 'a'));
    log.log("IO", "second");
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    log.log("IO", "after the cut");
    const std::string text = dovrel::test::read_text_file(path);
    EXPECT_EQ(text.find('\0'), std::string::npos) << "NUL bytes at the start of the log";
    EXPECT_EQ(without_stamps(text), "<IO> after the cut\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ServiceLogTruncated,
    testing::Values(TruncateRow{"while_appending", std::nullopt},
                    // the restart overwrites from the start; the cut comes while it has not reached the end
                    TruncateRow{"after_a_size_limit_restart", 250}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceLogTest, PinCommandsAreMasked) {
    log.log("COMM-OUTPUT", "AT+CPIN=1234");
    log.log("comm-input", "AT+CPIN=1234");
    log.log("COMM-OUTPUT", "AT+CPIN?");
    log.log("IO", "AT+CPIN=1234 elsewhere is not a command");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)),
              "<COMM-OUTPUT> AT+CPIN=<pin code hidden from log>\r\n"
              "<COMM-INPUT> AT+CPIN=<pin code hidden from log>\r\n"
              "<COMM-OUTPUT> AT+CPIN=<pin code hidden from log>\r\n"
              "<IO> AT+CPIN=1234 elsewhere is not a command\r\n");
}

TEST_F(ServiceLogTest, StatusFailureKeepsTheLine) {
    ServiceLog failing(path, [](const std::string&) { return false; });
    failing.log("STATUS", "Port opened");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)), "<STATUS> Port opened\r\n");
}

TEST_F(ServiceLogTest, AfterCloseStatusStillReachesStatusLine) {
    log.log("STATUS", "up");
    log.close();
    log.log("STATUS", "late");
    log.log("IO", "lost");
    EXPECT_EQ(without_stamps(dovrel::test::read_text_file(path)), "<STATUS> up\r\n");
    EXPECT_EQ(statuses, (std::vector<std::string>{"up", "late"}));
}

TEST(ServiceLogOpen, MissingFolderIsReported) {
    ServiceLog log("/nonexistent-folder/x.log", nullptr);
    log.log("STATUS", "x");
    EXPECT_NE(log.open_error().find("/nonexistent-folder/x.log"), std::string::npos);
}
