#include "gateways/ftp/log_lines.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace dovrel::gateways {
namespace {

struct LinesCase {
    const char* name;
    std::string content;
    std::int64_t offset;
    std::size_t max_bytes;
    std::vector<std::string> lines;
    std::int64_t end;
};

class LogLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LogLinesTest, TakesCompleteLinesOnly) {
    const std::string path = test::make_scratch_subdir("lines") + "/log";
    std::ofstream(path, std::ios::binary) << GetParam().content;
    const auto read = read_complete_lines(path, GetParam().offset, GetParam().max_bytes);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->lines, GetParam().lines);
    EXPECT_EQ(read->end, GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LogLinesTest,
    ::testing::Values(
        // the writer has not finished the last line yet: it waits
        LinesCase{"partial_last_line", "a\nb\npar", 0, 100, {"a", "b"}, 4},
        LinesCase{"from_offset", "a\nb\nc\n", 2, 100, {"b", "c"}, 6},
        LinesCase{"crlf_and_cr", "a\r\nb\rc\n", 0, 100, {"a", "b", "c"}, 7},
        // a CR at the end may be the first half of CR LF
        LinesCase{"trailing_cr_waits", "a\nb\r", 0, 100, {"a"}, 2},
        LinesCase{"empty_lines_count", "\n\nx\n", 0, 100, {"", "", "x"}, 4},
        LinesCase{"nothing_new", "a\n", 2, 100, {}, 2},
        LinesCase{"limit_cuts_at_a_line", "aa\nbb\ncc\n", 0, 7, {"aa", "bb"}, 6},
        // no line break within the limit: dropped, so it cannot stall the log for good
        LinesCase{"overlong_line", "aaaaaaaaaa\nb\n", 0, 4, {}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogLinesTest, AMissingFileIsAnError) {
    EXPECT_FALSE(read_complete_lines(test::scratch_dir() + "/none", 0, 10).ok());
}

} // namespace
} // namespace dovrel::gateways
