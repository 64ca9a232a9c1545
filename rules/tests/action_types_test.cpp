/*
 * Tests the action type table: the one-line summary each type builds from its parameters, the
 * registration order of the type codes, the default record per type, the choice between
 * description and summary, and the touched-variable list. The parameterised Summaries suite runs
 * one row per type through action_summary; the plain tests call action_types, default_record,
 * information_text and touched_variables directly.
 */
#include "rules/action_types.h"

#include <gtest/gtest.h>

namespace dovrel::rules {
namespace {

// One summary case: name becomes the test name suffix, type is the action code, and summary is the
// exact text expected from params.
struct SummaryRow {
    const char* name;
    const char* type;
    tcl::DictEntries params;
    const char* summary;
};

class Summaries : public testing::TestWithParam<SummaryRow> {};

// One row per type, from the summary column of the type table; empty fields leave their place empty.
INSTANTIATE_TEST_SUITE_P(
    Types, Summaries,
    testing::Values(
        SummaryRow{"store", "store", {{"edit:filename", "C:\\log.txt"}}, "Append to C:\\log.txt"},
        SummaryRow{"rcpt", "rcpt", {{"edit:msg", "{Hi there} you"}}, "Hi there you"},
        SummaryRow{"sql", "sql", {{"edit:query", "{select *} {from t}"}}, "select * from t"},
        SummaryRow{"exec", "exec", {{"edit:cmdline", "run.exe [%Sender%]"}}, "run.exe [%Sender%]"},
        SummaryRow{"sendmail", "sendmail", {{"edit:to", "a@b"}}, "mailto a@b"},
        SummaryRow{"http_without_method", "http", {{"edit:url", "http://x"}}, " http://x"},
        SummaryRow{"sop_case", "sop", {{"edit:twtype", "Upcase"}, {"edit:varname", "v"}}, "Upcase v"},
        SummaryRow{"sop_replace",
                   "sop",
                   {{"edit:twtype", "Replace prefix"}, {"edit:pattern", "+99"}, {"edit:replacement", "0"},
                    {"edit:varname", "Sender"}},
                   "Replace prefix \"+99\" with \"0\" in Sender"},
        SummaryRow{"delay", "delay", {{"edit:delay", "10"}}, "Sleep 10 seconds"},
        SummaryRow{"mark", "mark", {{"edit:mark", "MyLabel"}}, "Label: MyLabel"},
        SummaryRow{"goto", "goto", {{"edit:mark", "MyLabel"}}, "Go To MyLabel"},
        SummaryRow{"expr", "expr", {{"edit:varname", "x"}, {"edit:expr", "1+1"}}, "x := 1+1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Summaries, FollowTheTypeTable) {
    ActionRecord record{GetParam().type, "", "", GetParam().params};
    EXPECT_EQ(action_summary(record), GetParam().summary);
}

// Both the set of codes and their order are fixed: any change to registration order breaks this
// test.
TEST(ActionTypes, ElevenTypesInRegistrationOrder) {
    std::vector<std::string> codes;
    for (const auto& t : action_types()) codes.emplace_back(t.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"store", "rcpt", "sql", "exec", "sendmail", "http", "sop", "delay",
                                               "mark", "goto", "expr"}));
}

// The mark default gets the common edit:condvar key but not edit:touchvars, and its information is
// already the summary "Label: MyLabel". The http default has edit:paramvalue9 and a literal "{}"
// in edit:touchvars. An unknown code gives an error result, not a record.
TEST(ActionTypes, DefaultRecordsCarryCommonAndOwnKeys) {
    auto mark = default_record("mark");
    ASSERT_TRUE(mark.ok());
    EXPECT_EQ(mark->param("edit:mark"), "MyLabel");
    EXPECT_EQ(mark->information, "Label: MyLabel");
    EXPECT_TRUE(mark->find("edit:condvar").has_value());
    EXPECT_FALSE(mark->find("edit:touchvars").has_value());
    auto delay = default_record("delay");
    EXPECT_EQ(delay->param("edit:delay"), "10");
    auto http = default_record("http");
    EXPECT_TRUE(http->find("edit:paramvalue9").has_value());
    EXPECT_EQ(http->param("edit:touchvars"), "{}");
    EXPECT_FALSE(default_record("nosuch").ok());
}

// A description of only blanks counts as absent, so the summary is shown; once it has text, it
// replaces the summary.
TEST(ActionTypes, DescriptionReplacesSummaryWhenNotBlank) {
    ActionRecord record{"goto", "", "", {{"edit:mark", "x"}, {"edit:description", "  "}}};
    EXPECT_EQ(information_text(record), "Go To x");
    record.set("edit:description", "jump back");
    EXPECT_EQ(information_text(record), "jump back");
}

TEST(ActionTypes, TouchedVariables) {
    // The stored names are read as a Tcl list, so the double blank collapses to "a b". A single
    // name containing a blank is braced, as in "{my var}", and a type that stores nothing gives
    // "".
    EXPECT_EQ(touched_variables({"sql", "", "", {{"edit:store_result", "a  b"}}}), "a b");
    EXPECT_EQ(touched_variables({"expr", "", "", {{"edit:varname", "my var"}}}), "{my var}");
    EXPECT_EQ(touched_variables({"mark", "", "", {}}), "");
}

} // namespace
} // namespace dovrel::rules
