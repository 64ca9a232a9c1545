/*
 * Checks that dictionary_compare and dictionary_sort order strings as Tcl's lsort -dictionary
 * does. Each CompareRow runs through dictionary_compare both ways round, so every row also checks
 * that swapping the arguments flips the sign. A second test sorts one name list with
 * dictionary_sort and compares it with what lsort -dictionary returns in a bare interpreter.
 */
#include "runtime/dictionary_order.h"

#include "runtime/interpreter.h"
#include "runtime/tcl_values.h"

#include <gtest/gtest.h>
#include <tcl.h>

namespace dovrel::tcl {
namespace {

// Maps any int to -1, 0 or 1 (sign(-7) is -1), so only the sign of the comparison is checked,
// never its magnitude.
int sign(int value) { return (value > 0) - (value < 0); }

struct CompareRow {
    const char* name;
    const char* left;
    const char* right;
    int expected; // -1, 0, 1
};

class DictionaryCompare : public testing::TestWithParam<CompareRow> {};

TEST_P(DictionaryCompare, OrdersAsLsortDictionary) {
    EXPECT_EQ(sign(dictionary_compare(GetParam().left, GetParam().right)), GetParam().expected);
    // Swapped arguments must give the negated sign; for the "equal" row both calls must give 0.
    EXPECT_EQ(sign(dictionary_compare(GetParam().right, GetParam().left)), -GetParam().expected);
}

// Rows from the lsort manual page's description of -dictionary and the service's own names.
INSTANTIATE_TEST_SUITE_P(
    LsortRules, DictionaryCompare,
    testing::Values(CompareRow{"case_ignored", "isQueuedMessageSentResults", "Message", -1},
                    CompareRow{"case_breaks_ties_upper_first", "Bigboy", "bigboy", -1},
                    CompareRow{"digits_as_numbers", "x9y", "x10y", -1},
                    CompareRow{"more_leading_zeros_later", "x01", "x1", 1},
                    CompareRow{"prefix_first", "getMessages", "getMessagesRequest", -1},
                    CompareRow{"underscore_before_letters", "a_b", "ab", -1},
                    CompareRow{"equal", "same", "same", 0},
                    CompareRow{"non_ascii_lowered", "\xC3\x84pfel", "\xC3\xA4pfel", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The same list sorted by libtcl's own lsort.
TEST(DictionarySort, AgreesWithLsortOfTheInterpreter) {
    // Names with spaces such as "Zebra 2" need list quoting, so they also exercise merge_list and
    // split_list.
    std::vector<std::string> names{"sendMessageResults", "Statistics", "Message", "getStatisticsRequest",
                                   "cancelQueuedMessage", "a10", "a9", "A9", "a09", "b", "B", "_x", "Zeta", "alpha2b",
                                   "alpha10", "monitorID", "messageCount", "\xC3\x84pfel", "apfel", "\xC3\xA4pfel",
                                   "Zebra 2", "zebra 10"};
    auto interp = create_interpreter(InterpKind::Bare);
    ASSERT_TRUE(interp.ok());
    // The vector is joined into one Tcl list string, so the script reads it whole through $names.
    Tcl_SetVar(interp->get(), "names", merge_list(names).c_str(), 0);
    ASSERT_EQ(Tcl_Eval(interp->get(), "lsort -dictionary $names"), TCL_OK) << Tcl_GetStringResult(interp->get());
    // Parses the interpreter's list result back into strings, so the two sorts compare element by
    // element.
    auto expected = split_list(Tcl_GetStringResult(interp->get()));
    ASSERT_TRUE(expected.ok());
    dictionary_sort(names);
    EXPECT_EQ(names, *expected);
}

} // namespace
} // namespace dovrel::tcl
