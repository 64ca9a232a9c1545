// The plain-list reader against libtcl's own list parser: for random texts it either declines or
// gives exactly libtcl's elements, and it declines no well-formed list without backslash or quote.

#include "runtime/plain_list.h"
#include "runtime/tcl_obj.h"
#include "runtime/tcl_values.h"

#include <tcl.h>
#include <gtest/gtest.h>

#include <random>

namespace {

using dovrel::tcl::split_plain_list;

// libtcl's reading of a list, or nothing when libtcl refuses it.
std::optional<std::vector<std::string>> tcl_elements(std::string_view text) {
    const dovrel::tcl::ObjRef obj(dovrel::tcl::new_obj(text));
    int count = 0;
    Tcl_Obj** items = nullptr;
    std::optional<std::vector<std::string>> out;
    if (Tcl_ListObjGetElements(nullptr, obj.get(), &count, &items) == TCL_OK) {
        out.emplace();
        for (int i = 0; i < count; ++i) out->push_back(dovrel::tcl::to_string(items[i]));
    }
    return out;
}

TEST(PlainList, RandomTextsReadAsLibtclReadsThem) {
    // Separators, braces, list-special characters and bytes beyond ASCII, weighted towards braces.
    const std::string alphabet = std::string("ab {}{}  \t\n\r\v\f[]$;#x") + "\xc3\xa9" + "\xff" + "\\\"";
    std::mt19937 random(11);
    int accepted = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text(random() % 24, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const auto ours = split_plain_list(text);
        const auto theirs = tcl_elements(text);
        if (ours) {
            ++accepted;
            ASSERT_TRUE(theirs) << "libtcl refuses [" << text << "]";
            ASSERT_EQ(*ours, *theirs) << "[" << text << "]";
        } else if (theirs && text.find_first_of(std::string("\\\"\0", 3)) == std::string::npos) {
            FAIL() << "a plain list was declined: [" << text << "]";
        }
    }
    EXPECT_GT(accepted, 5000) << "the random texts hardly ever tried the plain reading";
}

struct ListCase {
    const char* name;
    const char* text;
    bool plain;
};

class PlainListCases : public testing::TestWithParam<ListCase> {};

TEST_P(PlainListCases, DeclinesOrAgreesWithLibtcl) {
    const auto ours = split_plain_list(GetParam().text);
    EXPECT_EQ(ours.has_value(), GetParam().plain);
    if (ours) {
        EXPECT_EQ(ours, tcl_elements(GetParam().text));
    }
    // Whatever path it takes, the public reader gives libtcl's elements.
    const auto read = dovrel::tcl::split_list(GetParam().text);
    const auto oracle = tcl_elements(GetParam().text);
    EXPECT_EQ(bool(read), oracle.has_value());
    if (read && oracle) {
        EXPECT_EQ(*read, *oracle);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, PlainListCases, testing::Values(
    ListCase{"Record", "rcpt {Reply to [%Sender%]} {} {edit:msg {{Thanks} {[%Message%]}} edit:flash 0}", true},
    ListCase{"Empty", "", true}, ListCase{"OnlySpace", " \t\n", true},
    ListCase{"EmptyBraces", "{} {{}}", true}, ListCase{"BraceInBareWord", "a{b c}d", true},
    ListCase{"BracedThenWord", "{a}b", false}, ListCase{"Unclosed", "{a {b}", false},
    ListCase{"Backslash", "a\\ b c", false}, ListCase{"Quoted", "\"a b\" c", false},
    ListCase{"LineEndInBraces", "{a\nb} c", true}, ListCase{"Utf8", "gr\xc3\xbc\xc3\x9f {\xe2\x82\xac}", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
