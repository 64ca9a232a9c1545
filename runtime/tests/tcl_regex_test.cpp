/*
 * Runs tcl::Regex over a table of patterns and texts, compiling each pattern and building each
 * text once from UTF-8 and once from UTF-16, and expects the same match positions from both.
 * Positions, ends and groups are counted in UTF-16 units from the start of the text, whatever the
 * offset. A second table expects a bad pattern to fail with the same error text in either
 * encoding. A last test searches one RegexText repeatedly through a copy of a compiled Regex whose
 * original has gone out of scope.
 */
#include "runtime/tcl_regex.h"

#include "runtime/text.h"

#include <gtest/gtest.h>

namespace tcl_regex_test {

using namespace dovrel;
using tcl::Regex;
using tcl::RegexText;

namespace {

using Groups = std::vector<std::pair<int, int>>;

// One row of the table: offset is where the search begins, and start, end and groups are compared
// only when found is true; groups holds one (start, end) pair per capture, with (-1, -1) for a
// group that took no part.
struct RegexCase {
    const char* name;
    const char* pattern;  // UTF-8
    bool nocase;
    const char* text;     // UTF-8
    int offset;
    bool found;
    int start;  // in characters (UTF-16 units)
    int end;
    Groups groups;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const RegexCase& c) { return out << c.name; }

// Every case holds for both ways in: UTF-8 (the rules' texts) and UTF-16 (the desktop's QStrings).
struct Encoding {
    const char* name;
    bool utf16;
};

class RegexSearch : public ::testing::TestWithParam<RegexCase> {};

TEST_P(RegexSearch, MatchesAsTclDoesInEitherEncoding) {
    const RegexCase& c = GetParam();
    // Each case runs once per encoding, and SCOPED_TRACE tags any failure with the encoding it
    // came from.
    for (const Encoding encoding : {Encoding{"UTF-8", false}, Encoding{"UTF-16", true}}) {
        SCOPED_TRACE(encoding.name);
        const auto regex = encoding.utf16 ? Regex::compile(utf8_to_utf16(c.pattern), c.nocase)
                                          : Regex::compile(std::string_view(c.pattern), c.nocase);
        ASSERT_TRUE(regex.ok()) << regex.error();
        const RegexText text = encoding.utf16 ? RegexText(utf8_to_utf16(c.text)) : RegexText(std::string_view(c.text));
        // The text's size must equal the UTF-16 length of the UTF-8 source in both encodings; for
        // "Grüüße" that is 6, not its 8 bytes.
        EXPECT_EQ(text.size(), static_cast<int>(utf16_length(c.text)));
        const auto match = regex->search(text, c.offset);
        ASSERT_TRUE(match.ok()) << match.error();
        ASSERT_EQ(match->has_value(), c.found);
        // A case that expects no match checks nothing further.
        if (!c.found) continue;
        const tcl::RegexMatch& m = **match;
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.end, c.end);
        EXPECT_EQ(m.groups, c.groups);
        // The compiled group count must equal the listed groups, so each found case lists every
        // capture, even one that did not take part.
        EXPECT_EQ(regex->group_count(), static_cast<int>(c.groups.size()));
    }
}

// Traced example: in "Grüüße" the characters are G=0, r=1, ü=2, ü=3, ß=4, e=5, so (ü+) is 2..4,
// (ß) is 4..5 and the whole match is 2..5.
const RegexCase kCases[] = {
    {"Plain", "b+", false, "abbbc", 0, true, 1, 4, {}},
    {"NoMatch", "x", false, "abc", 0, false, 0, 0, {}},
    {"EmptyText", "^$", false, "", 0, true, 0, 0, {}},
    // "Grüüße": the groups count characters; in bytes they would be 2..6 and 6..8.
    {"GroupsInCharactersNotBytes", "(ü+)(ß)", false, "Grüüße", 0, true, 2, 5, {{2, 4}, {4, 5}}},
    // A character beyond the 16-bit plane takes two units, as in a QString.
    {"BeyondBasicPlaneTakesTwoUnits", "b", false, "a\xF0\x9F\x98\x80" "b", 0, true, 3, 4, {}},
    {"GroupTakingNoPart", "(a)|(b)", false, "b", 0, true, 0, 1, {{-1, -1}, {0, 1}}},
    {"LeftmostLongest", "a|ab", false, "abc", 0, true, 0, 2, {}},
    {"NocaseFoldsNonAscii", "ÄB", true, "xäb", 0, true, 1, 3, {}},
    {"CaseMattersByDefault", "ÄB", false, "xäb", 0, false, 0, 0, {}},
    {"EmbeddedNocase", "(?i)ÄB", false, "xäb", 0, true, 1, 3, {}},
    {"WordStart", "[[:<:]]end", false, "bend end", 0, true, 5, 8, {}},
    {"LiteralText", "***=a(b", false, "xa(b", 0, true, 1, 4, {}},
    {"CaretAtBeginning", "^a", false, "aa", 0, true, 0, 1, {}},
    {"CaretNotAtOffset", "^a", false, "ba", 1, false, 0, 0, {}},
    {"DollarAtEnd", "a$", false, "aXa", 0, true, 2, 3, {}},
    {"NewlineIsAnOrdinaryCharacter", "^b", false, "a\nb", 0, false, 0, 0, {}},
    {"OffsetCountsFromTheBeginning", "(ö)", false, "öXö", 1, true, 2, 3, {{2, 3}}},
    {"EmptyMatchAtTheEnd", "$", false, "ab", 2, true, 2, 2, {}},
    {"OffsetPastTheEnd", "", false, "ab", 3, false, 0, 0, {}},
};

// The generator turns each case's name into its test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TclRegex, RegexSearch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadPatternCase {
    const char* name;
    const char* pattern;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const BadPatternCase& c) { return out << c.name; }

class RegexBadPattern : public ::testing::TestWithParam<BadPatternCase> {};

// The UTF-16 pattern is compiled with nocase set, so the expected error text must not depend on
// that flag.
TEST_P(RegexBadPattern, ErrorIsTclsText) {
    const BadPatternCase& c = GetParam();
    const auto from_utf8 = Regex::compile(std::string_view(c.pattern));
    ASSERT_FALSE(from_utf8.ok());
    EXPECT_EQ(from_utf8.error(), c.error);
    const auto from_utf16 = Regex::compile(utf8_to_utf16(c.pattern), true);
    ASSERT_FALSE(from_utf16.ok());
    EXPECT_EQ(from_utf16.error(), c.error);
}

const BadPatternCase kBadPatterns[] = {
    {"UnbalancedParenthesis", "a(b", "couldn't compile regular expression pattern: parentheses () not balanced"},
    {"NothingToRepeat", "*a", "couldn't compile regular expression pattern: quantifier operand invalid"},
    {"UnbalancedBracket", "[ä", "couldn't compile regular expression pattern: brackets [] not balanced"},
};

INSTANTIATE_TEST_SUITE_P(TclRegex, RegexBadPattern, ::testing::ValuesIn(kBadPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy is made inside the block, so it outlives the Result it came from and the search still
// runs on it.
TEST(TclRegex, CopiesShareOneCompiledFormAndOneTextServesManySearches) {
    std::optional<Regex> kept;
    {
        auto compiled = Regex::compile(u"(\\d+)");
        ASSERT_TRUE(compiled.ok());
        kept = *compiled;
    }
    const RegexText text(u"a1 b22 c333");
    std::vector<std::pair<int, int>> found;
    // Each search resumes at the previous match's end: from 0 it finds "1" at 1..2, from 2 it
    // finds "22" at 4..6, from 6 it finds "333" at 8..11, and from 11 nothing, which ends the
    // loop.
    for (int at = 0;;) {
        const auto match = kept->search(text, at);
        ASSERT_TRUE(match.ok());
        if (!*match) break;
        found.push_back((*match)->groups.at(0));
        at = (*match)->end;
    }
    EXPECT_EQ(found, (Groups{{1, 2}, {4, 6}, {8, 11}}));
}

} // namespace

} // namespace tcl_regex_test
