// The highlighter on a real text document: colours equal a scan of the whole text after any edits.

#include "widgets/pattern_highlighter.h"
#include "widgets/sql_patterns.h"

#include "testsupport/desktop/screenshot.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Later checks override earlier ones. Bold gives 'V' (blue) or 'B'; italic gives 'C'; a red
// foreground gives 'S'; dark-green bold gives 'T'. A format with none of these stays '.'.
QChar mark_of(const QTextCharFormat& format) {
    QChar mark = u'.';
    if (format.fontWeight() == QFont::Bold) mark = format.foreground().color() == QColor("blue") ? u'V' : u'B';
    if (format.fontItalic()) mark = u'C';
    if (format.foreground().color() == QColor("red")) mark = u'S';
    if (format.foreground().color() == QColor("darkgreen") && format.fontWeight() == QFont::Bold) mark = u'T';
    return mark;
}

// Per character: a mark for its look, one line per block.
QStringList colours(const QTextDocument& doc) {
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // A block's length counts its trailing separator, so subtracting 1 gives the visible
        // characters, all '.' to start with.
        QString line(b.length() - 1, u'.');
        for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
            // The i < line.size() bound clips any format range that runs past the visible text.
            for (int i = r.start; i < r.start + r.length && i < line.size(); ++i) line[i] = mark_of(r.format);
        }
        out << line;
    }
    return out;
}

// The colours of one scan of the whole text from its start, computed without the highlighter:
// nothing from the start of a region still open at the end, later patterns winning overlaps.
QStringList full_scan_colours(const QString& text) {
    const auto patterns = gu::compiled_sql_patterns();
    const auto styles = gu::highlight_styles();
    const QStringList lines = text.split(u'\n');
    // Keeps one list of spans per line, filled by scan_line in line order.
    std::vector<std::vector<gu::PatternSpan>> spans(std::size_t(lines.size()));
    std::vector<int> open;
    int open_line = -1, open_column = 0;
    for (int l = 0; l < lines.size(); ++l) {
        // While open is non-empty it holds the ids of regions still unfinished at the end of the
        // line. The start is recorded only when a line moves the scan from closed to open.
        const bool was_closed = open.empty();
        patterns->scan_line(lines[l], open, spans[std::size_t(l)]);
        if (was_closed && !open.empty()) {
            open_line = l;
            // Takes the start of the span at index size − open.size(), the first of the trailing
            // spans that are still open, as the column where the unfinished region begins.
            open_column = spans[std::size_t(l)][spans[std::size_t(l)].size() - open.size()].start;
        }
    }
    QStringList out;
    for (int l = 0; l < lines.size(); ++l) {
        QString marks(lines[l].size(), u'.');
        int limit = int(lines[l].size());
        // If a region is still open at the end of the text: earlier lines are scanned in full, the
        // opening line only up to the open column, and later lines not at all, so they stay '.'.
        if (!open.empty() && l >= open_line) limit = l == open_line ? open_column : 0;
        for (int c = 0; c < limit; ++c) {
            std::vector<int> ids;
            for (const auto& s : spans[std::size_t(l)]) {
                if (s.start <= c && c < s.end) ids.push_back(s.pattern);
            }
            // Sorting the ids ascending makes a higher-numbered pattern merge last, so its format
            // wins the overlap.
            std::sort(ids.begin(), ids.end());
            QTextCharFormat merged;
            for (int id : ids) merged.merge(styles.value(patterns->entries()[std::size_t(id)].style));
            marks[c] = mark_of(merged);
        }
        out << marks;
    }
    return out;
}

// doc is declared before highlighter, so it already exists when highlighter(&doc) runs in the
// initialiser list. Styles and patterns are set before any text is inserted, so the insertion is
// highlighted.
struct Highlighted {
    explicit Highlighted(const QString& text = {}) : highlighter(&doc) {
        doc.documentLayout();  // a document tells of changes only once it has a layout
        highlighter.set_visual_styles(gu::highlight_styles());
        highlighter.set_patterns(gu::compiled_sql_patterns());
        if (!text.isEmpty()) QTextCursor(&doc).insertText(text);
    }
    QTextDocument doc;
    gu::PatternHighlighter highlighter;
};

// Runs 300 random edits with a fixed seed. After each edit, the highlighter's marks must equal
// those of a fresh whole-text scan.
TEST(PatternHighlighter, ColoursAfterRandomEditsEqualAScanOfTheWholeText) {
    const QStringList pieces = {"select ", "from ", "'", "\"", "--", "/*", "*/", "\n", "END IF;", "[%", "%]",
                                "x", " ", "where ", "varchar(3)", ",", "\n\n", "ab"};
    std::mt19937 random(20261214);  // fixed seed: the same edits every run
    Highlighted edited("select a from t -- first\nwhere b = 'x'\n");
    for (int step = 0; step < 300; ++step) {
        QTextCursor cursor(&edited.doc);
        // characterCount includes the final paragraph separator, so subtracting 1 gives the text
        // length. The cursor position then ranges over 0..size inclusive.
        const int size = edited.doc.characterCount() - 1;
        cursor.setPosition(int(random() % std::uint32_t(size + 1)));
        // About one step in three, when the text is not empty, deletes; every other step inserts a
        // random piece.
        if (random() % 3 == 0 && size > 0) {
            // Selects 0 to 5 characters from the cursor, clamped to the end of the text.
            cursor.setPosition(std::min(size, cursor.position() + int(random() % 6)), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(pieces[int(random() % std::uint32_t(pieces.size()))]);
        }
        // Comparing as joined strings prints both mark grids on failure. The message adds the step
        // number and the text.
        ASSERT_EQ(colours(edited.doc).join(u'\n').toStdString(),
                  full_scan_colours(edited.doc.toPlainText()).join(u'\n').toStdString())
            << "after step " << step << ":\n"
            << edited.doc.toPlainText().toStdString();
    }
}

TEST(PatternHighlighter, UnclosedRegionAtTheEndLeavesTheRestPlain) {
    Highlighted h("select a\nfrom t where x = 'abc\nand y\nor z");
    EXPECT_EQ(colours(h.doc), QStringList({"BBBBBB..", "BBBB...BBBBB...B.....", ".....", "...."}));
    QTextCursor end(&h.doc);
    end.movePosition(QTextCursor::End);
    end.insertText("'");  // the string closes: everything is coloured again
    EXPECT_EQ(colours(h.doc), QStringList({"BBBBBB..", "BBBB...BBBBB...B.SSSS", "SSSSS", "SSSSS"}));
    EXPECT_EQ(h.highlighter.patterns_at(2, 0), std::vector<int>({6}));
}

TEST(PatternHighlighter, UnknownStyleLooksPlainAndHidesWhatIsInside) {
    gu::PatternList list;
    list.patterns = {gu::PatternSpec{"quoted", "<", ">", "", "NO_SUCH_STYLE", ""},
                     gu::PatternSpec{"kw", "", "", "[[:<:]]select[[:>:]]", "KEYWORD", ""}};
    QTextDocument doc;
    doc.documentLayout();
    gu::PatternHighlighter h(&doc);
    h.set_visual_styles(gu::highlight_styles());
    h.set_patterns(*gu::CompiledPatterns::compile(list));
    QTextCursor(&doc).insertText("<select> select");
    // The replaceInStrings call turns the expected line into nine '.' marks followed by six 'B'
    // marks, 15 characters: "<select>", the space, then the outer "select".
    EXPECT_EQ(colours(doc), QStringList({"........BBBBBB"}).replaceInStrings("........B", ".........B"));
    EXPECT_EQ(h.patterns_at(0, 2), std::vector<int>({1}));
}

// Only checks that the editor is exposed and that save_screenshot returns a non-empty result; the
// image itself is not compared.
TEST(PatternHighlighter, ScreenshotOfAHighlightedQuery) {
    QPlainTextEdit edit;
    gu::PatternHighlighter h(edit.document());
    h.set_visual_styles(gu::highlight_styles());
    h.set_patterns(gu::compiled_sql_patterns());
    edit.setPlainText(
        "-- store the message\nINSERT INTO Messages (Sender, Text, Stamp)\n  VALUES ([%Sender%], '[%Text%]', "
        "[%Timestamp%]);\n/* a block\n   comment */\nCREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40));\n"
        "BEGIN\n  IF x THEN y := 1;\n  END IF;\nEND;");
    edit.resize(520, 240);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    EXPECT_FALSE(dovrel::test::save_screenshot(&edit, "highlighted_sql").isEmpty());
}

} // namespace
