// Line splitting of modem output and what the log shows of it.

#include "gsm/at/at_log_text.h"
#include "gsm/at/line_framer.h"

#include <gtest/gtest.h>

namespace dovrel::gsm {
namespace {

// Feeds the octets one at a time, the way they arrive from the port, and collects every line the
// framer completes. When rest is given, it also receives the unterminated tail.
std::vector<std::string> frame(const std::string& octets, std::string* rest = nullptr) {
    LineFramer framer;
    std::vector<std::string> lines;
    for (char c : octets) {
        if (auto line = framer.push(c)) {
            lines.push_back(*line);
        }
    }
    if (rest) {
        *rest = framer.partial();
    }
    return lines;
}

TEST(LineFramerTest, SplitsOnAnyLineEndAndDropsEmptyLines) {
    std::string rest;
    // CR, LF and CRLF each end a line, and empty or blank-only lines never come out.
    auto lines = frame("\r\nA\rB\nC\r\n\r\n  \r\n> ", &rest);
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(rest, "> ");  // the prompt never gets a line end
}

TEST(LineFramerTest, CutsAnEndlessLine) {
    // With 2 × max_line + 3 octets and no line end, two full lines of max_line are cut and the
    // last 3 octets stay partial.
    auto lines = frame(std::string(LineFramer::max_line * 2 + 3, 'x'));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineFramer::max_line);
}

TEST(AtLogTextTest, HidesThePinInCommandAndEcho) {
    // The PIN is hidden whether the command is in upper or lower case and whether the PIN is
    // quoted, while the PIN query and the modem's answer are left as they are.
    EXPECT_EQ(at_log_text("AT+CPIN=1234"), pin_hidden_text);
    EXPECT_EQ(at_log_text("at+cpin=\"1234\""), pin_hidden_text);
    EXPECT_EQ(at_log_text("AT+CPIN?"), "AT+CPIN?");
    EXPECT_EQ(at_log_text("+CPIN: SIM PIN"), "+CPIN: SIM PIN");
}

TEST(AtLogTextTest, ShowsControlCharacters) {
    // Named controls get their names, and any other control octet is shown as its hex value.
    EXPECT_EQ(at_log_text("AT+CMGS=16\r0011\x1a"), "AT+CMGS=16<CR>0011<Ctrl-Z>");
    EXPECT_EQ(at_log_text(std::string("\x1b\x01", 2)), "<ESC><0x01>");
}

} // namespace
} // namespace dovrel::gsm
