// Highlighting a 5,000-line SQL text in a text widget:
//  - typing one character in the middle with a block comment open above it (closed far below),
//  - typing a quote there, and typing one where no region is open (every later line then changes
//    state: the worst case of one keystroke),
//  - pasting the whole text into an empty widget.
// Each figure includes the widget's own work on the edit, as a user would feel it.

#include "widgets/pattern_highlighter.h"
#include "widgets/sql_patterns.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The region opened on the first line closes close_at lines from the end (or near the top).
QString sql_text(int lines, int close_at = 10) {
    const QStringList body = {
        "SELECT id, sender, text FROM Messages WHERE sender = '[%Sender%]' AND id > 10;",
        "INSERT INTO OutgoingSMs (MsgText, MsgTarget) VALUES ('Hello there', \"+4798765432\");",
        "-- a comment with SELECT and 'quotes' inside",
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), note TEXT);",
        "UPDATE Messages SET MsgStatus = 1 WHERE id = [%Id%] OR id IS NULL;",
        "BEGIN IF x THEN y := 1; END IF; END;"};
    QString text = QStringLiteral("/* an open region above the edit\n");
    for (int i = 1; i < lines - 1; ++i) {
        text += body[i % body.size()];
        text += u'\n';
        if (i == lines - close_at) text += QStringLiteral("closing the region */\n");
    }
    text += QStringLiteral("END;");
    return text;
}

struct Editor {
    Editor() : highlighter(edit.document()) {
        highlighter.set_visual_styles(gu::highlight_styles());
        highlighter.set_patterns(gu::compiled_sql_patterns());
        edit.resize(800, 600);
    }
    QPlainTextEdit edit;
    gu::PatternHighlighter highlighter;
};

void type_at_middle(benchmark::State& state, const QString& typed, int close_at = 10) {
    Editor editor;
    editor.edit.setPlainText(sql_text(5000, close_at));
    QTextCursor cursor(editor.edit.document()->findBlockByNumber(2500));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.edit.setTextCursor(cursor);
    for (auto _ : state) {
        editor.edit.textCursor().insertText(typed);
        state.PauseTiming();
        editor.edit.textCursor().deletePreviousChar();  // back to the same text
        state.ResumeTiming();
    }
}

void BM_TypeCharacterWithOpenRegionAbove(benchmark::State& state) { type_at_middle(state, QStringLiteral("x")); }
void BM_TypeQuoteWithOpenRegionAbove(benchmark::State& state) { type_at_middle(state, QStringLiteral("'")); }
// A quote outside every region changes the state of every later line: the worst keystroke.
void BM_TypeQuoteOutsideRegions(benchmark::State& state) { type_at_middle(state, QStringLiteral("'"), 4990); }

void BM_PasteFiveThousandLines(benchmark::State& state) {
    const QString text = sql_text(5000);
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>();
        state.ResumeTiming();
        editor->edit.textCursor().insertText(text);
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_TypeCharacterWithOpenRegionAbove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeQuoteWithOpenRegionAbove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeQuoteOutsideRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteFiveThousandLines)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
