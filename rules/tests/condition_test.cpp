/*
 * Tests testmatch, which decides whether an action's condition holds. It compares a variable
 * against a match value with one of the editor's operators, and it also requires an optional Tcl
 * expression in which [%name%] stands for a variable's value. All tests share one RuleInterpreters
 * instance, so the later tests can check that nothing one evaluation defines survives into the
 * next. The tests cover trimming of the fields, undefined variables, the difference between errors
 * and false results, blocked commands, the limits on runaway evaluation, and cleanup of variable
 * commands.
 */
#include "rules/condition.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dovrel::rules {
namespace {

// One operator case: the variable's value, the match value, the ignore-case flag and the boolean
// testmatch must return.
struct MatchRow {
    const char* name;
    const char* op;
    const char* value;
    const char* match_value;
    bool ignore_case;
    bool expected;
};

// A function-local static, so every test evaluates in the same interpreters, created on first use.
RuleInterpreters& interps() {
    static RuleInterpreters shared;
    return shared;
}

// Builds a mark record that carries only the five condition keys. The ignore-case flag is stored
// as "1" or "0", and an empty expr means no expression part.
ActionRecord condition(const std::string& var, const std::string& op, const std::string& match, bool nocase = false,
                       const std::string& expr = "") {
    return ActionRecord{"mark",
                        "",
                        "",
                        {{"edit:condvar", var},
                         {"edit:matchop", op},
                         {"edit:matchval", match},
                         {"edit:ignorecase", nocase ? "1" : "0"},
                         {"edit:condexpr", expr}}};
}

// In the rows, comparison operators with numeric operands compare as numbers, for example " >= "
// with 5 against 5.0 holds and 0x10 (16) <= 15 fails. A leading zero reads as octal, so 010 is 8,
// which is not > 9. Non-numeric operands compare as strings, and "a" > "B" holds even with ignore
// case set, because the flag does not apply to comparisons.
class Operators : public testing::TestWithParam<MatchRow> {};

// Each operator the editor offers, with the Tcl semantics it has (string equal, string match,
// string first, regexp, expr comparison); rows named after the case they show.
INSTANTIATE_TEST_SUITE_P(
    EditorChoices, Operators,
    testing::Values(
        MatchRow{"exactly_equal", "is exactly", "Hello", "Hello", false, true},
        MatchRow{"exactly_case_differs", "is exactly", "Hello", "hello", false, false},
        MatchRow{"exactly_nocase", "is exactly", "HELLO", "hello", true, true},
        MatchRow{"exactly_nocase_umlaut", "is exactly", "\xc3\x84rger", "\xc3\xa4rger", true, true},
        MatchRow{"exactly_is_not_prefix", "is exactly", "Hello world", "Hello", false, false},
        MatchRow{"like_star", "is like", "+49123", "+49*", false, true},
        MatchRow{"like_whole_value", "is like", "x+49123", "+49*", false, false},
        MatchRow{"like_question_and_set", "is like", "abc", "?[a-c]c", false, true},
        MatchRow{"like_backslash_quotes", "is like", "a*", "a\\*", false, true},
        MatchRow{"like_backslash_quotes_no_match", "is like", "ab", "a\\*", false, false},
        MatchRow{"like_nocase", "is like", "STOP now", "stop*", true, true},
        MatchRow{"contains", "contains", "please STOP", "STOP", false, true},
        MatchRow{"contains_case", "contains", "please stop", "STOP", false, false},
        MatchRow{"contains_nocase", "contains", "please stop", "STOP", true, true},
        MatchRow{"contained", "is contained", "STOP", "STOP START", false, true},
        MatchRow{"contained_not", "is contained", "END", "STOP START", false, false},
        MatchRow{"contained_nocase", "is contained", "stop", "STOP START", true, true},
        MatchRow{"regexp_somewhere", "matches regexp", "order 123 now", "\\d+", false, true},
        MatchRow{"regexp_anchor", "matches regexp", "order 123", "^\\d+$", false, false},
        MatchRow{"regexp_nocase", "matches regexp", "ABC", "^abc$", true, true},
        MatchRow{"regexp_case", "matches regexp", "ABC", "^abc$", false, false},
        MatchRow{"regexp_invalid_is_false", "matches regexp", "abc", "a(", false, false},
        MatchRow{"greater_numeric", " > ", "10", "9", false, true},
        MatchRow{"greater_string", " > ", "abc", "abd", false, false},
        MatchRow{"less_string", " < ", "abc", "abd", false, true},
        MatchRow{"greater_equal", " >= ", "5", "5.0", false, true},
        MatchRow{"less_equal", " <= ", "0x10", "15", false, false},
        MatchRow{"leading_zero_is_octal", " > ", "010", "9", false, false},
        MatchRow{"comparison_ignores_nocase", " > ", "a", "B", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The row's value always goes into the variable "v"; result.error() is printed if testmatch fails
// instead of answering.
TEST_P(Operators, CompareLikeTcl) {
    const auto& row = GetParam();
    RuleVariables vars;
    vars.set("v", row.value);
    auto result = testmatch(condition("v", row.op, row.match_value, row.ignore_case), vars, interps());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, row.expected);
}

TEST(Condition, SurroundingWhiteSpaceOfTheFieldsIsIgnored) {
    RuleVariables vars;
    vars.set("Sender", " +49 ");
    // The variable's value itself is not trimmed.
    EXPECT_TRUE(*testmatch(condition("  Sender ", "  is exactly ", " +49 "), vars, interps()) == false);
    EXPECT_TRUE(*testmatch(condition("  Sender ", "contains", " +49 "), vars, interps()));
}

TEST(Condition, UndefinedVariableIsFalseWhateverTheExpression) {
    RuleVariables vars;
    // An unknown variable makes the condition false before the expression "1" is considered.
    EXPECT_FALSE(*testmatch(condition("nosuch", "is exactly", "", false, "1"), vars, interps()));
}

TEST(Condition, EmptyOperatorLeavesTheExpressionToDecide) {
    RuleVariables vars;
    vars.set("n", "7");
    // With an empty operator, an empty expression counts as true; otherwise [%n%] is replaced by 7
    // and the expression decides.
    EXPECT_TRUE(*testmatch(condition("n", "", "", false, ""), vars, interps()));
    EXPECT_TRUE(*testmatch(condition("n", "", "", false, "[%n%] > 5"), vars, interps()));
    EXPECT_FALSE(*testmatch(condition("n", "", "", false, "[%n%] > 8"), vars, interps()));
}

TEST(Condition, BothPartsMustHold) {
    RuleVariables vars;
    vars.set("n", "7");
    // The operator part holds here, but the expression "0" is false, so the whole condition is
    // false.
    EXPECT_FALSE(*testmatch(condition("n", "is exactly", "7", false, "0"), vars, interps()));
    EXPECT_TRUE(*testmatch(condition("n", "is exactly", "7", false, "[%n%] eq {7}"), vars, interps()));
}

TEST(Condition, Errors) {
    RuleVariables vars;
    vars.set("v", "x");
    auto unknown = testmatch(condition("v", "resembles", "x"), vars, interps());
    EXPECT_FALSE(unknown.ok());
    EXPECT_FALSE(testmatch(condition("v", "<>", "x"), vars, interps()).ok());
    // An expression that yields a non-boolean string is an error result, not false, unlike the
    // failing expressions in the next test.
    EXPECT_FALSE(testmatch(condition("v", "", "", false, "{abc}"), vars, interps()).ok());  // no boolean
    ActionRecord missing{"mark", "", "", {{"edit:condvar", "v"}, {"edit:matchop", "contains"}}};
    // A missing key is an error whose text has the form of Tcl's dict error message.
    EXPECT_EQ(testmatch(missing, vars, interps()).error(), "key \"edit:matchval\" not known in dictionary");
}

TEST(Condition, FailingExpressionCountsAsFalse) {
    RuleVariables vars;
    // An expression that fails, here an undefined variable reference or a syntax error, gives
    // false rather than an error.
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[%undefined%] == 1"), vars, interps()));
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "1 +"), vars, interps()));
}

TEST(Condition, ExpressionsRunInASafeInterpreter) {
    RuleVariables vars;
    // file and exec cannot be used from a condition expression, so both expressions fail and count
    // as false.
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[file exists /] == 1"), vars, interps()));
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[string length [exec ls]] > 0"), vars, interps()));
}

TEST(Condition, RunawayExpressionIsStoppedByTheLimits) {
    RuleVariables vars;
    auto start = std::chrono::steady_clock::now();
    // The endless loop must be stopped by the interpreter's limits well within 30 s, and the
    // result is false.
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[while 1 {}] == 1"), vars, interps()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The interpreter is usable again afterwards.
    EXPECT_TRUE(*testmatch(condition("", "", "", false, "1 == 1"), vars, interps()));
}

TEST(Condition, VariableCommandsDoNotOutliveTheEvaluation) {
    RuleVariables vars;
    vars.set("a", "1");
    // [%a%] is a command available only during the evaluation that has a; the next evaluation,
    // without a, fails and gives false.
    EXPECT_TRUE(*testmatch(condition("", "", "", false, "[%a%] == 1"), vars, interps()));
    RuleVariables none;
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[%a%] == 1"), none, interps()));
    // Even commands an expression defined itself.
    EXPECT_TRUE(*testmatch(condition("", "", "", false, "[proc %evil% {} {return 1}] eq {}"), none, interps()));
    // A command the previous expression defined must also be gone.
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[%evil%] == 1"), none, interps()));
}

} // namespace
} // namespace dovrel::rules

namespace dovrel::rules {
namespace {

TEST(Condition, NamespacedVariableNamesDoNotLeakIntoLaterRuns) {
    RuleVariables vars;
    vars.set("a::b", "1");
    // A name containing "::" must also be removed after the evaluation, so the same expression
    // with no variables is false.
    EXPECT_TRUE(*testmatch(condition("", "", "", false, "[%a::b%] == 1"), vars, interps()));
    EXPECT_FALSE(*testmatch(condition("", "", "", false, "[%a::b%] == 1"), RuleVariables{}, interps()));
}

} // namespace
} // namespace dovrel::rules
