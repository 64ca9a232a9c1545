// The help viewer's budgets: the largest topic rendered (and laid out) in under 20 ms, a search over
// every topic in under 50 ms, the start to a shown contents page in under 300 ms.

#include "help/content/help_directory.h"
#include "help/content/help_search.h"
#include "help/content/topic.h"
#include "help/markup/markup_renderer.h"
#include "help/viewer/help_window.h"
#include "platform/ipc_client.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <cstdlib>

namespace {

using namespace dovrel::help;

const FolderHelpDirectory& topics() {
    static const FolderHelpDirectory directory(QStringLiteral(DOVREL_HELP_TOPICS));
    return directory;
}

class FolderHost : public MarkupHost {
public:
    std::optional<QImage> image(const QString& file_name) override {
        auto bytes = topics().read(file_name);
        QImage picture;
        if (!bytes || !picture.loadFromData(*bytes)) return std::nullopt;
        return picture;
    }
    std::optional<QString> topic_body(const QString& name) override {
        auto topic = read_topic(topics(), name);
        return topic ? std::optional<QString>(topic->body) : std::nullopt;
    }
    std::optional<PageBody> script_body(const QStringList&) override { return std::nullopt; }
};

QString largest_topic_body() {
    QString largest;
    for (const QString& file : topics().topic_files()) {
        auto topic = read_topic(topics(), file.chopped(4));
        if (topic && topic->body.size() > largest.size()) largest = topic->body;
    }
    return largest;
}

void render_and_lay_out(benchmark::State& state, const QString& body) {
    FolderHost host;
    const HelpFonts fonts = make_fonts(QApplication::font(), 1);
    for (auto _ : state) {
        QTextDocument document;
        document.setTextWidth(334);
        QTextCursor cursor(&document);
        MarkupRenderer renderer(host, fonts);
        renderer.render(cursor, body);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
    state.counters["characters"] = static_cast<double>(body.size());
}

void BM_RenderLargestTopic(benchmark::State& state) { render_and_lay_out(state, largest_topic_body()); }
BENCHMARK(BM_RenderLargestTopic)->Unit(benchmark::kMillisecond);

// Every topic's body as one page: far beyond any topic, to show the headroom.
void BM_RenderAllTopicsAsOnePage(benchmark::State& state) {
    QString all;
    for (const QString& file : topics().topic_files()) {
        if (auto topic = read_topic(topics(), file.chopped(4))) all += topic->body + u'\n';
    }
    render_and_lay_out(state, all);
}
BENCHMARK(BM_RenderAllTopicsAsOnePage)->Unit(benchmark::kMillisecond);

void BM_SearchAllTopics(benchmark::State& state) {
    const bool regular_expression = state.range(0) != 0;
    const SearchRequest request{regular_expression ? QStringLiteral("mess(age|ages)\\s+\\w+") : QStringLiteral("message"),
                                false, regular_expression};
    auto expression = search_expression(request);
    size_t hits = 0;
    for (auto _ : state) {
        const auto found = search_topics(topics(), *expression);
        hits = found.size();
        benchmark::DoNotOptimize(search_results_page(request.text, found));
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchAllTopics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The window made, the contents rendered and the window shown, in this process.
void BM_StartToContentsInProcess(benchmark::State& state) {
    for (auto _ : state) {
        HelpWindow window(topics());
        (void)window.goto_url(QStringLiteral("contents"));
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.current_url());
    }
}
BENCHMARK(BM_StartToContentsInProcess)->Unit(benchmark::kMillisecond);

// The whole program: from starting "dovrel -MODE=HELP" to its IPC server answering, which happens
// once the contents page is rendered, just before the window is shown.
void BM_StartToContentsProgram(benchmark::State& state) {
    for (auto _ : state) {
        QProcess viewer;
        QElapsedTimer clock;
        clock.start();
        viewer.start(QStringLiteral(DOVREL_EXECUTABLE), {QStringLiteral("-MODE=HELP")});
        while (!dovrel::platform::ipc_server_exists("BrannickHelp.dovrel")) {
            if (clock.elapsed() > 10000) {
                state.SkipWithError("the viewer did not start");
                break;
            }
            QThread::usleep(500);
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        viewer.kill();
        viewer.waitForFinished(5000);
    }
}
BENCHMARK(BM_StartToContentsProgram)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Offscreen, with the viewer's IPC socket in a private folder of this run.
    QTemporaryDir runtime_dir;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
