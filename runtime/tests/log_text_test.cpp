#include "runtime/log_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace log_text_test {

using namespace dovrel;

// One text in each form: in the log (its lines with CR LF), on standard error and on the one line of
// the status line.
struct ShownRow {
    const char* name;
    // Shown with each failed expectation, so a failure names the kind of input the row stands for.
    const char* source;  // where such a text comes from
    std::string text;
    // The expected log text after the "stamp <topic> " prefix, with CR LF after every line, the
    // last one included.
    std::string logged;
    // Same as the log form but with a bare LF after each line.
    std::string error_output;
    // Every line break becomes the two characters \n, so the result never spans lines.
    std::string one_line;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing
// parameter instead of dumping the struct.
void PrintTo(const ShownRow& row, std::ostream* os) { *os << row.name; }

class LogTextForms : public testing::TestWithParam<ShownRow> {};

TEST_P(LogTextForms, EachFormShowsTheTextSafely) {
    const auto& row = GetParam();
    // The stamp and topic are fixed, so only the row's logged column varies; log_entry puts "stamp
    // <topic> " before it.
    EXPECT_EQ(log_entry("2026/12/17 13:00:00", "SMS-IN", row.text), "2026/12/17 13:00:00 <SMS-IN> " + row.logged)
        << row.source;
    EXPECT_EQ(error_output_line(row.text), row.error_output) << row.source;
    EXPECT_EQ(one_line_text(row.text), row.one_line) << row.source;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogTextForms,
    testing::Values(
        ShownRow{"Plain", "a text of our own", "Port opened", "Port opened\r\n", "Port opened\n", "Port opened"},
        ShownRow{"TimeStampedLine", "a UCS2 SMS that imitates an entry and sets a terminal's title",
                 "hi\n1999/01/01 00:00:00 <STATUS> forged by sms\x1b]0;title\x07",
                 "hi\r\n    1999/01/01 00:00:00 <STATUS> forged by sms\\x1b]0;title\\x07\r\n",
                 "hi\n    1999/01/01 00:00:00 <STATUS> forged by sms\\x1b]0;title\\x07\n",
                 "hi\\n1999/01/01 00:00:00 <STATUS> forged by sms\\x1b]0;title\\x07"},
        ShownRow{"LockHolderCommandLine", "another user's flock whose command line a refusal quotes",
                 "pid 7: sh -c sleep 60 x\n2026/12/17 13:00:00 <STATUS> Shut down at 2026/12/17 13:00:00\x1b[2J",
                 "pid 7: sh -c sleep 60 x\r\n    2026/12/17 13:00:00 <STATUS> Shut down at 2026/12/17 13:00:00\\x1b[2J\r\n",
                 "pid 7: sh -c sleep 60 x\n    2026/12/17 13:00:00 <STATUS> Shut down at 2026/12/17 13:00:00\\x1b[2J\n",
                 "pid 7: sh -c sleep 60 x\\n2026/12/17 13:00:00 <STATUS> Shut down at 2026/12/17 13:00:00\\x1b[2J"},
        ShownRow{"DropFolderFileName", "a file name chosen by a member of the drop folder's group",
                 "MsgFile x\n<SMS-IN> From +4700000000: forged line", "MsgFile x\r\n    <SMS-IN> From +4700000000: forged line\r\n",
                 "MsgFile x\n    <SMS-IN> From +4700000000: forged line\n", "MsgFile x\\n<SMS-IN> From +4700000000: forged line"},
        ShownRow{"EveryLineBreak", "a mail subject with CR LF, LF CR and a CR of its own", "a\r\nb\n\rc\rd",
                 "a\r\n    b\r\n    \r\n    c\r\n    d\r\n", "a\n    b\n    \n    c\n    d\n", "a\\nb\\n\\nc\\nd"},
        ShownRow{"TrailingLineBreak", "a Tcl error text", "failed\n", "failed\r\n    \r\n", "failed\n    \n", "failed\\n"},
        ShownRow{"Controls", "a SOAP text with NUL, BEL, DEL and a vertical tab", std::string("a\0b\x07\x7f\x0b", 6),
                 "a\\x00b\\x07\\x7f\\x0b\r\n", "a\\x00b\\x07\\x7f\\x0b\n", "a\\x00b\\x07\\x7f\\x0b"},
        ShownRow{"TabKept", "a rule's program output", "a\tb", "a\tb\r\n", "a\tb\n", "a\tb"},
        ShownRow{"Utf8Kept", "Greek and an emoji in a UCS2 SMS; a no-break space",
                 "\xce\x9a\xce\xb1\xce\xbb\xce\xb7 \xf0\x9f\x98\x80\xc2\xa0", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7 \xf0\x9f\x98\x80\xc2\xa0\r\n",
                 "\xce\x9a\xce\xb1\xce\xbb\xce\xb7 \xf0\x9f\x98\x80\xc2\xa0\n", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7 \xf0\x9f\x98\x80\xc2\xa0"},
        ShownRow{"C1Controls", "the one-byte CSI and NEL written as UTF-8", "a\xc2\x9b" "2J\xc2\x85", "a\\u009b2J\\u0085\r\n",
                 "a\\u009b2J\\u0085\n", "a\\u009b2J\\u0085"},
        ShownRow{"InvalidUtf8", "a Latin-1 file name; a sequence cut short", "caf\xe9 \xe2\x82", "caf\\xe9 \\xe2\\x82\r\n",
                 "caf\\xe9 \\xe2\\x82\n", "caf\\xe9 \\xe2\\x82"},
        ShownRow{"NotUtf8Forms", "an overlong slash, a UTF-16 surrogate, a code point past U+10FFFF",
                 "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80\r\n",
                 "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80\n", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// A topic is one word: a line break in it is shown as \n, never as a line of its own.
TEST(LogEntry, TheTopicStaysOnTheEntrysLine) {
    // The topic is escaped like the text (LF as \n, ESC as \x1b), and only the entry's own line
    // ends in CR LF.
    EXPECT_EQ(log_entry("2026/12/17 13:00:00", "MY\nTOPIC\x1b", "text"), "2026/12/17 13:00:00 <MY\\nTOPIC\\x1b> text\r\n");
}

} // namespace log_text_test
