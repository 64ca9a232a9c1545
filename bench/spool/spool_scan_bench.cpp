// One reading of a spool table holding 100,000 ready rows, handed over to the end: every row is read,
// claimed with an UPDATE (a batch of them in one transaction), logged (to a sink that drops it),
// handed to a push function and marked pending; each batch is confirmed as sent (its statuses
// stored), which hands over the next. Reports the peak resident memory growth over the iterations.
// The table lives in memory (tmpfs), so the figure is the spool's own work and not the disk's sync
// (bench/journal gives that time).

#include "odbc/connection.h"
#include "odbc/spool/outgoing_spool.h"
#include "testsupport/odbc_config.h"
#include "testsupport/scratch_env.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dovrel;
using namespace dovrel::odbc;

constexpr int kRows = 100000;

long max_rss_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A folder in memory when the machine has /dev/shm, else the scratch folder on disk.
const std::string& spool_dir() {
    static const std::string dir = [] {
        std::string pattern = "/dev/shm/dovrel-spool-bench-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && mkdtemp(pattern.data())) return pattern;
        return test::make_scratch_subdir("spool_bench");
    }();
    return dir;
}

std::shared_ptr<Connection> spool_database() {
    static std::shared_ptr<Connection> db = [] {
        test::install_odbc_config();
        const std::string path = spool_dir() + "/spool.db";
        auto made = Connection::connect(ConnectOptions::from_string(test::sqlite_connection_string(path)));
        if (!made) throw std::runtime_error(made.error());
        std::shared_ptr<Connection> c(std::move(*made));
        (void)c->run("CREATE TABLE OutgoingSMs (MsgID INTEGER PRIMARY KEY, MsgText VARCHAR(160), "
                     "MsgTarget VARCHAR(20), MsgStatus INTEGER, MsgPort VARCHAR(10))");
        (void)c->run("BEGIN");
        auto insert = c->make_statement("fill", "INSERT INTO OutgoingSMs VALUES (?, ?, ?, 0, 'ANY')");
        for (int i = 1; i <= kRows; ++i) {
            (void)(*insert)->run({std::to_string(i), "Your parcel " + std::to_string(i) + " arrives tomorrow between 9 and 12.",
                                  "+4917" + std::to_string(10000000 + i)});
        }
        (void)c->run("COMMIT");
        return c;
    }();
    return db;
}

void BM_ScanReadyRows(benchmark::State& state) {
    auto db = spool_database();
    const long rss_before = max_rss_kib();
    size_t pushed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)db->run("UPDATE OutgoingSMs SET MsgStatus=0");
        std::vector<std::string> batch;
        spool::OutgoingSpool spool(null_log(), [&](const OutgoingRequest& request) {
            ++pushed;
            batch.push_back(*request.dbid);
        });
        spool.set_port("COM1");
        spool.attach(db);
        spool.find_table();
        state.ResumeTiming();
        spool.check_spool();
        while (!batch.empty()) {
            const std::vector<std::string> confirmed = std::exchange(batch, {});
            for (const auto& key : confirmed) spool.confirm_sent(key, SendStatus::Sent, false);
        }
        benchmark::DoNotOptimize(spool.pending_rows());
        state.PauseTiming();
        spool.cancel();
        state.ResumeTiming();
    }
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(pushed), benchmark::Counter::kIsRate);
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
    state.counters["peak_rss_MiB"] = static_cast<double>(max_rss_kib()) / 1024.0;
}
BENCHMARK(BM_ScanReadyRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    spool_database();
    std::printf("peak RSS after filling the table: %.1f MiB\n", static_cast<double>(max_rss_kib()) / 1024.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(spool_dir());
    return 0;
}
