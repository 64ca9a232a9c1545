// The action dialog's values without widgets: condition texts, the names offered, loading a record
// and reading it back.

#include "editor/actions/action_edit_state.h"
#include "editor/actions/offered_names.h"
#include "rules/action_types.h"
#include "rules/condition_summary.h"

#include <gtest/gtest.h>

namespace dovrel::editor {
namespace {

// The fields are given in this order: variable, operator, value, expression.
struct ConditionRow {
    const char* name;
    rules::ConditionFields fields;
    const char* text;
};

class ConditionSummaries : public testing::TestWithParam<ConditionRow> {};

// The variable, operator and value are joined by single blanks, and the value is quoted. For
// example, " > " gives "x  >  \"1\"". With no operator, or with a blank variable, the condition is
// "Always". An expression alone is kept as typed, blanks included, and a blank expression counts
// as none. When both parts are set, the expression follows " and " in parentheses.
INSTANTIATE_TEST_SUITE_P(
    Operators, ConditionSummaries,
    testing::Values(
        ConditionRow{"is_exactly", {"Sender", "is exactly", "123", ""}, "Sender is exactly \"123\""},
        ConditionRow{"is_like", {"Message", "is like", "a*", ""}, "Message is like \"a*\""},
        ConditionRow{"contains", {"Message", "contains", "x", ""}, "Message contains \"x\""},
        ConditionRow{"matches_regexp", {"Message", "matches regexp", "^a", ""}, "Message matches regexp \"^a\""},
        ConditionRow{"is_contained", {"word#1", "is contained", "a b", ""}, "word#1 is contained \"a b\""},
        // The comparison signs keep their own blanks: two on each side in the text.
        ConditionRow{"greater", {"x", " > ", "1", ""}, "x  >  \"1\""},
        ConditionRow{"less", {"x", " < ", "1", ""}, "x  <  \"1\""},
        ConditionRow{"greater_or_equal", {"x", " >= ", "1", ""}, "x  >=  \"1\""},
        ConditionRow{"less_or_equal", {"x", " <= ", "1", ""}, "x  <=  \"1\""},
        ConditionRow{"no_operator_is_always", {"Sender", "", "123", ""}, "Always"},
        ConditionRow{"blank_variable_is_always", {"  ", "contains", "123", ""}, "Always"},
        ConditionRow{"expression_alone", {"", "contains", "1", "X"}, "X"},
        ConditionRow{"blank_expression_counts_as_none", {"", "", "", "  \t"}, "Always"},
        ConditionRow{"both", {"Sender", "is exactly", "123", "X"}, "Sender is exactly \"123\" and (X)"},
        ConditionRow{"expression_as_typed", {"", "", "", " [%a%] > 1 "}, " [%a%] > 1 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ConditionSummaries, FollowTheFields) { EXPECT_EQ(rules::condition_summary(GetParam().fields), GetParam().text); }

// A record of the given type and parameters, with empty information and condition.
rules::ActionRecord row(std::string type, tcl::DictEntries params) { return {std::move(type), "", "", std::move(params)}; }

// Builds the list with the builtin variables first, then the touched names of the rows above the
// given index, each name only once. Index 3 covers rows 0 to 2. There, {} adds nothing and
// "{unbalanced" is skipped, which leaves a and b. Passing true also takes row 3 itself, adding c
// but not a second a. nullopt takes every row, and index 0 takes none.
TEST(OfferedVariables, BuiltInsThenTouchedNamesOfTheRowsAbove) {
    std::vector<rules::ActionRecord> rows{
        row("sql", {{"edit:touchvars", "a b"}}),
        row("expr", {{"edit:touchvars", "{}"}}),          // an empty name adds nothing
        row("exec", {{"edit:touchvars", "{unbalanced"}}), // malformed: skipped
        row("http", {{"edit:touchvars", "a c"}}),
        row("expr", {{"edit:touchvars", "d"}}),
    };
    auto tail = [](std::vector<std::string> names) {
        // tail drops the builtin variables, so only the collected names are compared.
        names.erase(names.begin(), names.begin() + long(builtin_variables().size()));
        return names;
    };
    EXPECT_EQ(builtin_variables().front(), "Message");
    EXPECT_EQ(builtin_variables().size(), 16u);
    EXPECT_EQ(builtin_variables().back(), "word#1-end");
    EXPECT_EQ(tail(collect_vars(rows, 3)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tail(collect_vars(rows, 3, true)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tail(collect_vars(rows, std::nullopt)), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(tail(collect_vars(rows, 0)).empty());
}

// Only mark rows count, so the goto row's X is left out. Their marks keep table order, and
// duplicates stay in the list.
TEST(OfferedMarks, EveryMarkRowInTableOrderWithDuplicates) {
    std::vector<rules::ActionRecord> rows{row("mark", {{"edit:mark", "B"}}), row("goto", {{"edit:mark", "X"}}),
                                          row("mark", {{"edit:mark", "A"}}), row("mark", {{"edit:mark", "B"}})};
    EXPECT_EQ(collect_marks(rows), (std::vector<std::string>{"B", "A", "B"}));
}

// For each type, a load followed by finish gives the type's default record with the condition
// "Always". The six shared condition and flag keys are present, each as "".
TEST(EditState, NewRecordGetsEveryKeyAndTheTypeDefaults) {
    for (const auto& type : rules::action_types()) {
        auto state = ActionEditState::load({std::string(type.code), "", "", {}});
        ASSERT_TRUE(state) << state.error();
        rules::ActionRecord finished = state->finish();
        rules::ActionRecord expected = rules::default_record(type.code).value();
        expected.condition = "Always"; // OK always writes the condition text
        EXPECT_EQ(finished.to_list(), expected.to_list());
        for (auto key : {"edit:condvar", "edit:matchop", "edit:matchval", "edit:condexpr", "edit:ignorecase",
                         "edit:nofurther"}) {
            EXPECT_EQ(finished.find(key), std::optional<std::string>("")) << type.code << " " << key;
        }
        EXPECT_EQ(finished.condition, "Always");
    }
}

// The unknown edit: key is kept and stays first. The key without the edit: prefix is dropped. The
// empty delay is filled with its default 10, which gives "Sleep 10 seconds". An unknown type fails
// to load.
TEST(EditState, KeepsUnknownEditKeysDropsOthersAndFillsEmptyDefaults) {
    rules::ActionRecord record{"delay", "x", "y", {{"edit:future", "kept"}, {"other", "dropped"}, {"edit:delay", ""}}};
    auto state = ActionEditState::load(record);
    ASSERT_TRUE(state);
    auto finished = state->finish();
    EXPECT_EQ(finished.params.front(), (std::pair<std::string, std::string>{"edit:future", "kept"}));
    EXPECT_FALSE(finished.find("other"));
    EXPECT_EQ(finished.param("edit:delay"), "10");
    EXPECT_EQ(finished.information, "Sleep 10 seconds");
    EXPECT_FALSE(ActionEditState::load({"nosuch", "", "", {}}));
}

// The assignment's variable name is trimmed and becomes its touched variable. The condition
// variable is trimmed too, and the information reads "total := 1+1".
TEST(EditState, ReadBackTrimsNamesAndSetsTouchedVariables) {
    auto state = ActionEditState::load({"expr", "", "", {}}).value();
    state.set("edit:varname", "  total ");
    state.set("edit:expr", "1+1");
    state.set("edit:condvar", " Sender ");
    state.set("edit:matchop", "contains");
    state.set("edit:matchval", "7");
    auto record = state.finish();
    EXPECT_EQ(record.param("edit:varname"), "total");
    EXPECT_EQ(record.param("edit:touchvars"), "total");
    EXPECT_EQ(record.param("edit:condvar"), "Sender");
    EXPECT_EQ(record.condition, "Sender contains \"7\"");
    EXPECT_EQ(record.information, "total := 1+1");

    // SQL copies its variable field as typed; a description replaces the summary as typed.
    auto sql = ActionEditState::load({"sql", "", "", {}}).value();
    sql.set("edit:store_result", "a  b");
    sql.set("edit:description", " Mine ");
    auto sql_record = sql.finish();
    // SQL copies its result variables untrimmed, double blank included. A description replaces the
    // summary with its blanks kept, and goto's mark is trimmed.
    EXPECT_EQ(sql_record.param("edit:touchvars"), "a  b");
    EXPECT_EQ(sql_record.information, " Mine ");

    auto goto_state = ActionEditState::load({"goto", "", "", {{"edit:mark", " Here "}}}).value();
    EXPECT_EQ(goto_state.finish().param("edit:mark"), "Here");
}

} // namespace
} // namespace dovrel::editor
