// Messages per second through a 50-action rule table: every action has a condition, a third of
// them an expression condition too, and a fifth are assignments evaluated in the safe interpreter.

#include "rules/actions/flow_actions.h"
#include "rules/rule_engine.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using dovrel::IncomingRecord;
using namespace dovrel::rules;

// Builds an action with the four condition fields at their defaults ("edit:nofurther" at "0"),
// then sets each given parameter over them in order.
ActionRecord action(const std::string& type, dovrel::tcl::DictEntries params) {
    ActionRecord record{type, type + " action", "", {{"edit:condvar", ""}, {"edit:matchop", ""},
                                                      {"edit:matchval", ""}, {"edit:nofurther", "0"}}};
    for (auto& [k, v] : params) record.set(k, v);
    return record;
}

std::vector<ActionRecord> fifty_actions() {
    // The three arrays line up by index: action i takes entry i % 6 from each, so for i = 7 (k =
    // 1) its condition is Sender "is like" "+49*".
    const char* ops[] = {"is exactly", "is like", "contains", "matches regexp", "is contained", " > "};
    const char* values[] = {"+4912345", "+49*", "STOP", "^\\d+$", "order 42 now please", "5"};
    const char* vars[] = {"Sender", "Sender", "Message", "word#1", "word#0", "word#1"};
    std::vector<ActionRecord> out;
    for (int i = 0; i < 50; ++i) {
        int k = i % 6;
        dovrel::tcl::DictEntries params{{"edit:condvar", vars[k]}, {"edit:matchop", ops[k]}, {"edit:matchval", values[k]},
                                {"edit:ignorecase", i % 2 ? "1" : "0"}};
        // Multiples of 3 (0, 3, …, 48) get the extra expression condition: 17 of the 50 actions.
        if (i % 3 == 0) params.emplace_back("edit:condexpr", "[string length [%Message%]] > 3 && [%word#1%] < 100");
        // Multiples of 5 (0, 5, …, 45) become "expr" actions, 10 of the 50. For i = 10 the
        // variable is "n2" and the expression is "[%word#1%] * 10 + 1". The other 40 set mark
        // "m<i>".
        if (i % 5 == 0) {
            params.emplace_back("edit:varname", "n" + std::to_string(i % 4));
            params.emplace_back("edit:expr", "[%word#1%] * " + std::to_string(i) + " + 1");
            out.push_back(action("expr", params));
        } else {
            params.emplace_back("edit:mark", "m" + std::to_string(i));
            out.push_back(action("mark", params));
        }
    }
    return out;
}

void BM_MessagesThroughFiftyActions(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_rules";
    char* argv[] = {name, nullptr};
    // The pointer is static, so only the first benchmark run constructs the application and the
    // run with Arg(10) reuses it.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    ActionRegistry registry;
    register_flow_actions(registry);
    RuleEngineServices services;
    size_t lines = 0;
    // Every log call from the engine is counted for the log_lines_per_message figure.
    services.log = [&lines](const std::string&, const std::string&) { ++lines; };
    // A fixed clock keeps the time source out of the measurement.
    services.now = [] { return std::string("2026/01/02 10:00:00"); };
    RuleEngine engine(services, registry);
    engine.set_actions(std::make_shared<const ActionList>(fifty_actions()));
    // The text equals the value of the "is contained" condition and the peer equals the "is
    // exactly" value.
    IncomingRecord message({{"text", "order 42 now please"}, {"peer", "+4912345"}, {"timestamp", "x"}, {"smsc", "+49"}});
    for (auto _ : state) {
        // range(0) messages are handed in back to back. The events are then processed until
        // nothing is pending, so each iteration times their full handling.
        for (int i = 0; i < state.range(0); ++i) engine.incoming_sms(message);
        while (engine.pending_count() > 0) QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Log lines per message over the whole run: for example 400 lines over 2 iterations of 10
    // messages gives 20.
    state.counters["log_lines_per_message"] =
        benchmark::Counter(static_cast<double>(lines) / static_cast<double>(state.iterations() * state.range(0)));
}

// One message at a time, and ten runs interleaved.
BENCHMARK(BM_MessagesThroughFiftyActions)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
