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
    EXPECT_EQ(without_stamps(text), "<STATUS> Port opened\r\n<BGERROR> one\r\n    two\r\n");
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

// Guards the log and the status line against text from outside: a line break in a message may not
// start a line that reads as an entry of its own, and no control character reaches the file or the
// status line as it is (a terminal showing the log would act on it).
struct OutsideTextRow {
    const char* name;
    const char* source;       // where such a text comes from
    std::string message;
    std::string logged;       // the file after the entry's own time stamp
    std::string status_line;  // what the status line is given
};

void PrintTo(const OutsideTextRow& row, std::ostream* os) { *os << row.name; }

class ServiceLogOutsideText : public ServiceLogTest, public testing::WithParamInterface<OutsideTextRow> {};

TEST_P(ServiceLogOutsideText, NoForgedEntryAndNoRawControls) {
    const auto& row = GetParam();
    log.log("STATUS", row.message);
    const std::string text = dovrel::test::read_text_file(path);
    ASSERT_GE(text.size(), 20u) << row.source;
    EXPECT_TRUE(std::regex_match(text.substr(0, 20), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")));
    EXPECT_EQ(text.substr(20), row.logged) << row.source;
    // The entry's own line is the only one of the file that starts as an entry does.
    std::istringstream lines(text);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ') ++entries;
    }
    EXPECT_EQ(entries, 1) << row.source;
    EXPECT_EQ(statuses, std::vector<std::string>{row.status_line}) << row.source;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ServiceLogOutsideText,
    testing::Values(
        OutsideTextRow{"LineFeed", "a stack trace under BGERROR", "one\ntwo", "<STATUS> one\r\n    two\r\n",
                       "one\\ntwo"},
        OutsideTextRow{"CrLf", "a mail subject folded with CR LF", "one\r\ntwo", "<STATUS> one\r\n    two\r\n",
                       "one\\ntwo"},
        OutsideTextRow{"LoneCr", "an SMS text with a CR of its own", "one\rtwo", "<STATUS> one\r\n    two\r\n",
                       "one\\ntwo"},
        OutsideTextRow{"Escape", "an SMS that sets a terminal's title", "a\x1b]0;title", "<STATUS> a\\x1b]0;title\r\n",
                       "a\\x1b]0;title"},
        OutsideTextRow{"Bell", "a SOAP text", "ring\x07", "<STATUS> ring\\x07\r\n", "ring\\x07"},
        OutsideTextRow{"Nul", "a UCS2 SMS with U+0000", std::string("a\0b", 3), "<STATUS> a\\x00b\r\n", "a\\x00b"},
        OutsideTextRow{"TimeStampedLine", "a UCS2 SMS that imitates an entry",
                       "hi\n1999/01/01 00:00:00 <STATUS> forged by sms\x1b]0;title\x07",
                       "<STATUS> hi\r\n    1999/01/01 00:00:00 <STATUS> forged by sms\\x1b]0;title\\x07\r\n",
                       "hi\\n1999/01/01 00:00:00 <STATUS> forged by sms\\x1b]0;title\\x07"},
        OutsideTextRow{"LockHolderCommandLine", "another user's process that holds a lock a refusal names",
                       "not starting: held (pid 7: sh x\n2026/12/17 13:00:00 <STATUS> Shut down\x1b[2J)",
                       "<STATUS> not starting: held (pid 7: sh x\r\n    2026/12/17 13:00:00 <STATUS> Shut down\\x1b[2J)\r\n",
                       "not starting: held (pid 7: sh x\\n2026/12/17 13:00:00 <STATUS> Shut down\\x1b[2J)"},
        OutsideTextRow{"TabAndUtf8Kept", "a Greek SMS", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\tok",
                       "<STATUS> \xce\x9a\xce\xb1\xce\xbb\xce\xb7\tok\r\n", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\tok"},
        OutsideTextRow{"InvalidUtf8", "a drop-folder file name in another encoding", "caf\xe9 \xc3",
                       "<STATUS> caf\\xe9 \\xc3\r\n", "caf\\xe9 \\xc3"},
        OutsideTextRow{"C1Control", "an SMS with the one-byte CSI", "a\xc2\x9b" "2J", "<STATUS> a\\u009b2J\r\n",
                       "a\\u009b2J"}),
    [](const auto& info) { return std::string(info.param.name); });
