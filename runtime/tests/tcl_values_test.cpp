/*
 * Checks the Tcl value helpers against the forms Tcl gives: list merging and splitting, dict
 * reading, boolean and integer parsing and glob matching.
 */
#include "runtime/tcl_values.h"

#include <gtest/gtest.h>

namespace tcl_values_test {

using namespace dovrel;

TEST(TclValues, ListRoundTripKeepsAwkwardElements) {
    // Each element needs quoting to survive the round trip: an empty string, a space, a lone
    // brace, brackets, a leading #, a backslash, a newline and double quotes.
    const std::vector<std::string> elements{"", "a b", "{x", "Hello [%Sender%] {x", "#a", "back\\slash", "line\nbreak", "\"q\""};
    auto back = tcl::split_list(tcl::merge_list(elements));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, elements);
}

TEST(TclValues, MergeQuotesAsTclDoes) {
    // Quoting rules come from libtcl; these two are the forms a rule file written by Tcl holds.
    EXPECT_EQ(tcl::merge_list({"Hello [%Sender%] {x"}), "Hello\\ \\[%Sender%\\]\\ \\{x");
    // An element that begins with # is braced, so that the merged list does not start with what
    // Tcl would read as a comment.
    EXPECT_EQ(tcl::merge_list({"#a", "b"}), "{#a} b");
}

TEST(TclValues, SplitRefusesUnbalancedBraces) {
    auto r = tcl::split_list("a {b");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unmatched open brace in list");
}

// Four pairs with "a" twice give two entries: "a" keeps its first place but takes the later value
// 3. An odd number of words fails, dict_get returns the value without its braces, and a missing
// key fails.
TEST(TclValues, DictLaterKeyWins) {
    auto d = tcl::split_dict("a 1 b 2 a 3");
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->size(), 2u);
    EXPECT_EQ((*d)[0], (std::pair<std::string, std::string>{"a", "3"}));
    EXPECT_FALSE(tcl::split_dict("a").ok());
    EXPECT_EQ(tcl::dict_get("k {v w}", "k").value(), "v w");
    EXPECT_FALSE(tcl::dict_get("k v", "x").ok());
}

struct BooleanCase {
    const char* text;
    bool ok;
    bool value;
};

class TclBoolean : public testing::TestWithParam<BooleanCase> {};

TEST_P(TclBoolean, ReadsAsTcl) {
    auto r = tcl::get_boolean(GetParam().text);
    ASSERT_EQ(r.ok(), GetParam().ok) << GetParam().text;
    if (r.ok()) {
        EXPECT_EQ(*r, GetParam().value);
    }
}

// Any integer other than 0 reads as true, so "2" is true; words are matched regardless of case,
// and an empty text fails.
INSTANTIATE_TEST_SUITE_P(Table, TclBoolean,
                         testing::Values(BooleanCase{"1", true, true}, BooleanCase{"0", true, false},
                                         BooleanCase{"yes", true, true}, BooleanCase{"FALSE", true, false},
                                         BooleanCase{"on", true, true}, BooleanCase{"2", true, true},
                                         BooleanCase{"maybe", false, false}, BooleanCase{"", false, false}));

// Surrounding spaces are allowed and 0x and 0o prefixes select base 16 and 8; trailing letters or
// an empty text fail.
TEST(TclValues, IntegersFollowTclIncludingOctal) {
    EXPECT_EQ(tcl::get_int("42").value(), 42);
    EXPECT_EQ(tcl::get_int(" 0x10 ").value(), 16);
    EXPECT_EQ(tcl::get_wide_int("0o10").value(), 8);
    EXPECT_FALSE(tcl::get_int("12a").ok());
    EXPECT_FALSE(tcl::get_int("").ok());
}

// Matching is case-sensitive unless the third argument is true; a backslash makes * literal, [a-c]
// matches one character in the range and ? matches any single character.
TEST(TclValues, GlobMatch) {
    EXPECT_TRUE(tcl::glob_match("*COMM*", "x COMM-INPUT"));
    EXPECT_FALSE(tcl::glob_match("comm*", "COMM"));
    EXPECT_TRUE(tcl::glob_match("comm*", "COMM", true));
    EXPECT_TRUE(tcl::glob_match("a\\*", "a*"));
    EXPECT_TRUE(tcl::glob_match("[a-c]?", "bz"));
}

} // namespace tcl_values_test
