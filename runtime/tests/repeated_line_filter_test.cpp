// A failure that repeats in a tight loop writes one line per window, and the count of the lines held
// back reaches the log before the next one.

#include "runtime/repeated_line_filter.h"

#include <gtest/gtest.h>

namespace dovrel {
namespace {

namespace repeated_line_filter_test {

using namespace std::chrono_literals;

TEST(RepeatedLineFilter, HoldsRepeatsWithinTheWindowAndCountsThem) {
    std::chrono::steady_clock::time_point now{};
    RepeatedLineFilter filter(10s, [&] { return now; });
    EXPECT_EQ(filter.filter("Error accepting connection: Too many open files"),
              std::vector<std::string>{"Error accepting connection: Too many open files"});
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(filter.filter("Error accepting connection: Too many open files").empty());
    }
    now += 10s;
    EXPECT_EQ(filter.filter("Error accepting connection: Too many open files"),
              (std::vector<std::string>{"(the line before was repeated 100000 more times)",
                                        "Error accepting connection: Too many open files"}));
    now += 1s;
    ASSERT_TRUE(filter.filter("Error accepting connection: Too many open files").empty());
    EXPECT_EQ(filter.filter("another line"),
              (std::vector<std::string>{"(the line before was repeated 1 more times)", "another line"}));
    EXPECT_EQ(filter.filter("a third"), std::vector<std::string>{"a third"});
}

} // namespace
} // namespace dovrel

} // namespace repeated_line_filter_test
