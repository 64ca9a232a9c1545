/*
 * Checks that ActionRecord::from_list reads the Tcl list syntaxes and rejects malformed records,
 * and that lines_to_list and list_to_lines turn newline-separated text into a list of lines and
 * back.
 */
#include "rules/action_record.h"

#include <gtest/gtest.h>

namespace dovrel::rules {
namespace {

TEST(ActionRecord, ReadsEveryListForm) {
    // Braces, double quotes and backslash escapes are all list syntax a reader must accept.
    auto record = ActionRecord::from_list(R"(expr "x := 1" \{cond {edit:varname x edit:expr {1 + 1}})");
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->type, "expr");
    EXPECT_EQ(record->information, "x := 1");
    EXPECT_EQ(record->condition, "{cond");
    EXPECT_EQ(record->param("edit:expr"), "1 + 1");
    EXPECT_FALSE(record->find("edit:missing").has_value());
}

TEST(ActionRecord, RefusesMalformedRecords) {
    EXPECT_FALSE(ActionRecord::from_list("mark {a").ok());
    // Three elements are refused because a record needs a fourth, the parameter dictionary.
    EXPECT_FALSE(ActionRecord::from_list("mark info cond").ok());
    EXPECT_FALSE(ActionRecord::from_list("mark info cond {edit:mark}").ok());  // no dictionary
}

TEST(ActionRecord, MultiLineFieldsAreListsOfLines) {
    EXPECT_EQ(lines_to_list("a b\nc"), "{a b} c");
    // A trailing newline leaves an empty last line, which becomes the element {}, and at 130 that
    // {} turns back into the final newline.
    EXPECT_EQ(lines_to_list("a\n"), "a {}");
    EXPECT_EQ(lines_to_list(""), "");
    EXPECT_EQ(list_to_lines("{a b} c {}"), "a b\nc\n");
}

} // namespace
} // namespace dovrel::rules
