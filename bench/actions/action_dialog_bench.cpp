// The action dialog as the rule table opens it (offscreen): build, load the record, show, close;
// and the insertion menu of a field when the rows above set 1,000 variables. Both should stay
// under 50 ms.

#include "editor/actions/action_dialog.h"
#include "editor/actions/insertion_menu.h"
#include "editor/actions/offered_names.h"
#include "rules/action_types.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <benchmark/benchmark.h>

using namespace dovrel;
using namespace dovrel::editor;

namespace {

void BM_OpenActionDialog(benchmark::State& state) {
    const auto& type = rules::action_types().at(size_t(state.range(0)));
    rules::ActionRecord record = rules::default_record(type.code).value();
    record.set("edit:condvar", "Sender");
    record.set("edit:matchop", "contains");
    std::vector<std::string> variables = collect_vars({}, std::nullopt);
    for (auto _ : state) {
        auto dialog = ActionDialog::create(record.type, nullptr);
        auto loaded = dialog->load({record, variables, {"A", "B"}, "DSN=x"});
        dialog->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(dialog->read_back());
        dialog->close();
    }
    state.SetLabel(std::string(type.code));
}
BENCHMARK(BM_OpenActionDialog)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void BM_InsertionMenuThousandVariables(benchmark::State& state) {
    std::vector<rules::ActionRecord> rows;
    for (int i = 0; i < 1000; ++i) {
        auto row = rules::default_record("expr").value();
        row.set("edit:touchvars", "var" + std::to_string(i));
        rows.push_back(row);
    }
    auto dialog = ActionDialog::create("expr", nullptr);
    auto* field = dialog->findChild<QLineEdit*>("exprEdit");
    for (auto _ : state) {
        // What opening the menu costs: the names offered, then the menu built and laid out.
        dialog->insertion_menu().set_variables(collect_vars(rows, std::nullopt));
        QMenu* menu = dialog->insertion_menu().build(field);
        benchmark::DoNotOptimize(menu->sizeHint());
    }
}
BENCHMARK(BM_InsertionMenuThousandVariables)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
