// Tweak variable: the five operations, each decided by how the operation's name ends.

#include "rules/actions/tweak_action.h"
#include "rules/tests/actions_fixture.h"

namespace dovrel::rules::test {
namespace {

struct TweakRow {
    const char* name;
    const char* twtype;
    const char* value;
    const char* pattern;
    const char* replacement;
    const char* expected;
};

class TweakTable : public testing::TestWithParam<TweakRow> {};

TEST_P(TweakTable, GivesTheNewValue) {
    const TweakRow& row = GetParam();
    auto value = tweak_value(row.value, row.twtype, row.pattern, row.replacement);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TweakTable,
    testing::Values(
        // Edge cases named with the action: a country prefix replaced, a local number untouched.
        TweakRow{"PrefixReplaced", "Replace prefix", "+99123", "+99", "0", "0123"},
        TweakRow{"PrefixAbsent", "Replace prefix", "0123", "+99", "0", "0123"},
        TweakRow{"EmptyPrefixPrepends", "Replace prefix", "123", "", "+49", "+49123"},
        // Occurrences that a replacement forms with its neighbours go as well.
        TweakRow{"SubstringUntilNoneLeft", "Replace substring", "aabb", "ab", "", ""},
        TweakRow{"EmptySubstringNoChange", "Replace substring", "abc", "", "x", "abc"},
        // A replacement that holds the pattern: one left-to-right pass instead of a loop without end.
        TweakRow{"ReplacementHoldsPattern", "Replace substring", "a-a", "a", "aa", "aa-aa"},
        TweakRow{"RegexpGroupsAndWholeMatch", "Replace regexp", "tel 123 456", "(\\d)(\\d+)", "<&:\\1>",
                 "tel <123:1> <456:4>"},
        TweakRow{"RegexpAdvancedClass", "Replace regexp", "a  b\tc", "\\s+", "_", "a_b_c"},
        TweakRow{"Upcase", "Upcase", "straße ä", "", "", "STRAßE Ä"},
        TweakRow{"Downcase", "Downcase", "ÄBC", "", "", "äbc"},
        TweakRow{"UnknownOperation", "Rotate", "abc", "a", "b", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

class TweakAction : public ActionsFixture {};

TEST_F(TweakAction, ChangesTheVariableAndRefusesMissingOnesAndBadPatterns) {
    auto v = vars({{"Sender", "+99123"}});
    auto done = run("sop", {{"edit:varname", "Sender"}, {"edit:twtype", "Replace prefix"}, {"edit:pattern", "+99"},
                            {"edit:replacement", "0"}}, v);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, ActionOutcome::Done);
    EXPECT_EQ(*v.find("Sender"), "0123");

    auto missing = run("sop", {{"edit:varname", "Nope"}, {"edit:twtype", "Upcase"}}, v);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Nope"), std::string::npos);

    auto bad = run("sop", {{"edit:varname", "Sender"}, {"edit:twtype", "Replace regexp"}, {"edit:pattern", "(a"}}, v);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("parentheses"), std::string::npos) << bad.error();

    // Nothing of the parameters is substituted.
    v.set("P", "1");
    ASSERT_TRUE(run("sop", {{"edit:varname", "Sender"}, {"edit:twtype", "Replace prefix"}, {"edit:pattern", ""},
                            {"edit:replacement", "[%P%]"}}, v));
    EXPECT_EQ(*v.find("Sender"), "[%P%]0123");
}

} // namespace
} // namespace dovrel::rules::test
