// The rule editor with large tables, on the offscreen platform (QT_QPA_PLATFORM is set here).

#include "editor/editor_window.h"
#include "editor/record_text.h"
#include "editor/rule_table_view.h"
#include "rules/rule_file.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <numeric>

namespace {

using namespace dovrel::editor;

// Every record is the same except for the number in its second field.
Record record(int i) {
    return {"rcpt", "Reply to [%Sender%] number " + std::to_string(i), "Sender is like {+47*}",
            "edit:description {} edit:condvar Sender edit:matchop {is like} edit:matchval {+47*} edit:ignorecase 0 "
            "edit:condexpr {} edit:nofurther 0 edit:msg {{Thanks for message} {[%Message%]}} edit:send_to "
            "[%Sender%] edit:send_via {} edit:flash 0"};
}

std::vector<Record> records(int count) {
    std::vector<Record> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(record(i));
    return out;
}

// Processing events lets the shown window lay out and paint before the caller's timing ends.
void show_and_paint(QWidget& window) {
    window.show();
    QApplication::processEvents();
}

void BM_OpenAndShow10000Rows(benchmark::State& state) {
    // The 10,000-row file is written once, before timing. If writing fails, the benchmark is
    // skipped and its loop does not run.
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/big.dvr";
    std::vector<std::string> lines;
    for (const auto& r : records(10000)) lines.push_back(record_text(r));
    if (!dovrel::rules::fio_write(path, "DSN=x", lines).ok()) state.SkipWithError("cannot write the file");
    for (auto _ : state) {
        // Each iteration builds a fresh window and opens the file, so the time covers
        // construction, loading and the first paint.
        EditorWindow window;
        window.resize(900, 700);
        window.files().open_file(path);
        show_and_paint(window);
    }
}
BENCHMARK(BM_OpenAndShow10000Rows)->Unit(benchmark::kMillisecond);

// Select All leaves nothing to move (the last row is selected), so all rows but the last move.
void BM_MoveDown9999Of10000Rows(benchmark::State& state) {
    EditorWindow window;
    window.resize(900, 700);
    window.table().load(records(10000));
    show_and_paint(window);
    // Positions 0 to 9998.
    std::vector<int> all_but_last(9999);
    std::iota(all_but_last.begin(), all_but_last.end(), 0);
    for (auto _ : state) {
        // Only move_down and the repaint that follows are timed. Selecting and undoing are paused,
        // and the undo puts the rows back so every iteration starts from the same table.
        state.PauseTiming();
        window.table().select_positions(all_but_last, 0);
        state.ResumeTiming();
        window.table().move_down();
        QApplication::processEvents();
        state.PauseTiming();
        window.table().undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MoveDown9999Of10000Rows)->Unit(benchmark::kMillisecond);

// There is no undo, and per the rule noted above a full selection moves nothing. Each iteration
// times selecting all plus that move.
void BM_SelectAllThenMoveDown10000Rows(benchmark::State& state) {
    EditorWindow window;
    window.resize(900, 700);
    window.table().load(records(10000));
    show_and_paint(window);
    for (auto _ : state) {
        window.table().select_all();
        window.table().move_down();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SelectAllThenMoveDown10000Rows)->Unit(benchmark::kMillisecond);

// Every other row of 10,000: 5,000 scattered rows come back at their places.
void BM_UndoOf5000RowDelete(benchmark::State& state) {
    EditorWindow window;
    window.resize(900, 700);
    window.table().load(records(10000));
    show_and_paint(window);
    std::vector<int> every_other;
    // Positions 0, 2, …, 9998: 5,000 rows.
    for (int i = 0; i < 10000; i += 2) every_other.push_back(i);
    for (auto _ : state) {
        // The delete and its repaint are untimed. Only the undo and the repaint after it are
        // timed, and the undo restores the table for the next iteration.
        state.PauseTiming();
        window.table().select_positions(every_other, 0);
        window.table().clear();
        QApplication::processEvents();
        state.ResumeTiming();
        window.table().undo();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_UndoOf5000RowDelete)->Unit(benchmark::kMillisecond);

// An empty window with no file: construction and the first paint only.
void BM_StartToShownWindow(benchmark::State& state) {
    for (auto _ : state) {
        EditorWindow window;
        window.resize(900, 700);
        show_and_paint(window);
    }
}
BENCHMARK(BM_StartToShownWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a value that is already set. It must come before QApplication is
    // constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
