#include "tools/rulefile/record_lines.h"

#include "rules/condition_summary.h"

#include <gtest/gtest.h>

namespace dovrel::tools {
namespace {

TEST(RecordLines, FillsDefaultsAndMultiLineKeys) {
    auto records = records_from_text("# sample\n\nsql {query \"INSERT INTO t VALUES ([%Sender%])\\nSELECT 1\"}\r\n"
                                     "rcpt {send_to {[%Sender%]} msg Thanks}\n");
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 2u);
    const rules::ActionRecord& sql = (*records)[0];
    EXPECT_EQ(sql.type, "sql");
    // Multi-line fields are stored as the list of their lines, as the editor stores them.
    EXPECT_EQ(sql.param("edit:query"), rules::lines_to_list("INSERT INTO t VALUES ([%Sender%])\nSELECT 1"));
    EXPECT_TRUE(sql.find("edit:touchvars"));
    EXPECT_TRUE(sql.find("edit:result_fmt"));
    EXPECT_EQ((*records)[1].param("edit:send_to"), "[%Sender%]");
    EXPECT_EQ((*records)[1].information, "Thanks");
}

// Guards the Condition column of a file written by the tool: each record carries the condition text
// that the action dialog writes for the same keys, not an empty one.
TEST(RecordLines, CarryTheConditionTextTheEditorWrites) {
    auto records = records_from_text("store {filename a.txt}\n"
                                     "store {condvar Sender matchop {is exactly} matchval 123}\n"
                                     "rcpt {matchop { > } condvar x matchval 1 condexpr {[%y%] > 2} msg Hi}\n"
                                     "sql {condexpr {$a == 1} query {SELECT 1}}\n");
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 4u);
    EXPECT_EQ((*records)[0].condition, "Always");
    EXPECT_EQ((*records)[1].condition, "Sender is exactly \"123\"");
    EXPECT_EQ((*records)[2].condition, "x  >  \"1\" and ([%y%] > 2)");
    EXPECT_EQ((*records)[3].condition, "$a == 1");
    EXPECT_EQ((*records)[3].condition, rules::condition_text((*records)[3]));
}

TEST(RecordLines, RefusesBadLinesWithTheirNumber) {
    EXPECT_EQ(records_from_text("\nnosuch {}").error(), "line 2: unknown action type \"nosuch\"");
    EXPECT_EQ(records_from_text("sql {nokey 1}").error(), "line 1: no key \"nokey\" in type sql");
    EXPECT_EQ(records_from_text("sql").error(), "line 1: a record needs a type code and a key-value list");
    EXPECT_FALSE(records_from_text("sql {query}"));
}

} // namespace
} // namespace dovrel::tools
