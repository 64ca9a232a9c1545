// The journal's cost per received message on the disk the bench runs on: a record of a typical
// incoming message written durably and removed after its run, one at a time (+CMT) and as a
// listing's batch of 30 under one folder sync (+CMGL before the deletes).

#include "runtime/journal_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace dovrel;

tcl::DictEntries typical_record() {
    const std::string raw = "07919471000000F0040A9174214365870000622141610000000BC8329BFD0641D3E939";
    const std::string record = tcl::merge_dict({{"text", "Hello there"}, {"peer", "+4712345678"},
                                                {"timestamp", "2026/12/14 16:00:00"}, {"smsc", "+4917000000"},
                                                {"type", "deliver"}, {"raw", raw}, {"assemble", ""},
                                                {"msgid", ""}, {"uh", ""}, {"id", "1"}, {"parts", "1"}});
    return {{"isdeliver", "1"}, {"record", record}};
}

std::string bench_dir() {
    const char* base = std::getenv("JOURNAL_BENCH_DIR");
    std::string dir = std::string(base ? base : std::filesystem::temp_directory_path().string()) + "/journal_bench";
    std::filesystem::remove_all(dir);
    return dir;
}

void BM_DirectMessage(benchmark::State& state) {
    JournalFolder folder(bench_dir());
    const auto record = typical_record();
    for (auto _ : state) {
        auto path = folder.write(record);
        if (!path) state.SkipWithError(path.error().c_str());
        JournalFolder::remove(*path);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectMessage)->UseRealTime();

void BM_ListingOfThirty(benchmark::State& state) {
    JournalFolder folder(bench_dir());
    const auto record = typical_record();
    std::vector<std::string> paths;
    for (auto _ : state) {
        paths.clear();
        for (int i = 0; i < 30; ++i) {
            auto path = folder.write(record, false);
            if (!path) state.SkipWithError(path.error().c_str());
            paths.push_back(*path);
        }
        (void)folder.sync_folder();
        for (const auto& path : paths) JournalFolder::remove(path);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_ListingOfThirty)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
