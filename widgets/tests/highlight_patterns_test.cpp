// Scanning lines with the pattern lists: Tcl's leftmost-longest matching, regions across lines.

#include "widgets/highlight_patterns.h"
#include "widgets/sql_patterns.h"

#include <gtest/gtest.h>

namespace {

// "pattern name=covered text" per span, in the order found, for a text of several lines.
QStringList scan(const gu::CompiledPatterns& patterns, const QString& text) {
    // Each line of the text is scanned on its own.
    QStringList out;
    // This list carries the regions still open at one line's end into the next line's scan. That
    // is how a block comment or quote started on one line keeps going on the next. It is shared by
    // all lines, so it must live outside the loop.
    std::vector<int> open;
    for (const QString& line : text.split(u'\n')) {
        std::vector<gu::PatternSpan> spans;
        patterns.scan_line(line, open, spans);
        for (const auto& s : spans) {
            // s.pattern indexes entries() to find the name, and end is exclusive. For "SeLeCt a
            // FROM t", the span 0..6 gives "keywords=SeLeCt".
            out << patterns.entries()[std::size_t(s.pattern)].name + u'=' + line.mid(s.start, s.end - s.start);
        }
    }
    return out;
}

// sql picks the SQL pattern list; otherwise the plain-text list is used. expected holds the spans
// in the order scan returns them.
struct ScanCase {
    const char* name;
    bool sql;
    const char* text;
    QStringList expected;
};

class PatternScan : public testing::TestWithParam<ScanCase> {};

TEST_P(PatternScan, Spans) {
    const auto patterns = GetParam().sql ? gu::compiled_sql_patterns() : gu::compiled_plain_patterns();
    EXPECT_EQ(scan(*patterns, QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// A quote left open runs to the end of its line and goes on into the next line until it closes.
// This is why "'abc" and "def'" come out as two string spans.
INSTANTIATE_TEST_SUITE_P(
    Texts, PatternScan,
    testing::Values(
        ScanCase{"KeywordsInAnyCase", true, "SeLeCt a FROM t", {"keywords=SeLeCt", "keywords=FROM"}},
        ScanCase{"KeywordInsideStringStaysPlain", true, "x = 'select'", {"keywords==", "string='select'"}},
        ScanCase{"WholeWordsOnly", true, "selection fromage", {}},
        ScanCase{"LineCommentToEndOfLine", true, "a -- select 'x'\nselect", {"comments=-- select 'x'", "keywords=select"}},
        ScanCase{"BlockCommentWithDelimitersAcrossLines", true, "x /* one\nselect */ where",
                 {"comment2=/* one", "comment2=select */", "keywords=where"}},
        // Leftmost-longest: the whole "END IF;" wins over the word END (a leftmost-first engine picks END).
        ScanCase{"EndIfIsOneToken", true, "END IF;", {"keywords2=END IF;"}},
        ScanCase{"GroupByWithSpaces", true, "group   by x", {"keywords=group   by"}},
        ScanCase{"DataTypeWithSize", true, "a VARCHAR(20), b int4", {"data types=VARCHAR(20)", "keywords=,", "data types=int4"}},
        ScanCase{"DoubleQuotedIsPlainRegion", true, "\"select\" from", {"literal=\"select\"", "keywords=from"}},
        ScanCase{"VariableReferenceInSql", true, "where a=[%Sender%]", {"keywords=where", "keywords==", "parameter=[%Sender%]"}},
        ScanCase{"VariableReferenceInPlainText", false, "Hi [%Sender%], [%Text%]", {"parameter=[%Sender%]", "parameter=[%Text%]"}},
        ScanCase{"OpenStringRunsToLineEnd", true, "'abc\ndef' or", {"string='abc", "string=def'", "keywords=or"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatternCompile, ChildrenAreFoundOnlyInsideTheirRegion) {
    gu::PatternList list;
    gu::PatternSpec block{"block", "\\{", "\\}", "", "S", ""};
    // In Tcl regular expressions, [[:<:]] and [[:>:]] match the start and end of a word. The last
    // field names "block" as this pattern's parent region.
    gu::PatternSpec word{"word", "", "", "[[:<:]]w[[:>:]]", "W", "block"};
    list.patterns = {block, word};
    auto compiled = gu::CompiledPatterns::compile(list);
    // Only the w inside the braces is reported. Its span is listed before the span of the block
    // that holds it.
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    // The "}" inside the child... there is none: the first "}" closes the block; "w" outside stays plain.
    EXPECT_EQ(scan(**compiled, "w {a w} w"), QStringList({"word=w", "block={a w}"}));
}

TEST(PatternCompile, BadExpressionIsAnError) {
    gu::PatternList list;
    list.patterns = {gu::PatternSpec{"bad", "", "", "(unclosed", "S", ""}};
    auto compiled = gu::CompiledPatterns::compile(list);
    ASSERT_FALSE(compiled.ok());
    // The error message includes the expression that failed to compile.
    EXPECT_NE(compiled.error().find("(unclosed"), std::string::npos);
    list.patterns = {gu::PatternSpec{"orphan", "", "", "x", "S", "nowhere"}};
    // A parent name that matches no pattern in the list also makes compile fail.
    EXPECT_FALSE(gu::CompiledPatterns::compile(list).ok());
}

} // namespace
