// Throughput of our PDU codec against libgammu's own PDU functions, in one binary:
// decoding, encoding (single and split), and reassembly over a pool of pending parts.
#include "bench/codec/codec_work.h"
#include "bench/codec/gammu_codec.h"
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"
#include "gsm/tests/gammu_vectors.h"

#include <benchmark/benchmark.h>

using namespace dovrel::gsm::pdu;

namespace {

// SMS-DELIVER PDUs made by libgammu: 7-bit, extension characters, UCS2, emoji, parts.
const std::vector<test::GammuVector>& kDeliver = test::gammu_vectors();
const std::vector<bench::Outgoing>& kOutgoing = bench::outgoing_messages();

// Counts two hex digits as one byte, so the byte rate is in PDU bytes: a vector whose hex has 46
// characters adds 23. It is called after the timed loop, so its cost is not measured.
std::size_t total_bytes() {
    std::size_t bytes = 0;
    for (const auto& v : kDeliver) bytes += std::string(v.hex).size() / 2;
    return bytes;
}

// Each iteration decodes every vector once, so items per iteration equal the number of vectors.
void decode_ours(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& v : kDeliver) {
            auto record = parse(v.hex, true);
            benchmark::DoNotOptimize(record);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDeliver.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

// Sets the same item and byte counters as decode_ours, so the two rates can be compared directly.
void decode_gammu(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& v : kDeliver) {
            std::string text = bench::gammu_decode(v.hex);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDeliver.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

// The argument indexes kOutgoing, and DenseRange(0, 2) asks for three messages. The options and
// the counter are made once and shared by all iterations.
void encode_ours(benchmark::State& state) {
    const bench::Outgoing& message = kOutgoing[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(message.name);
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter;
    for (auto _ : state) {
        auto pdus = encode("+4915112345678", message.text, *options, counter);
        benchmark::DoNotOptimize(pdus);
    }
    state.SetItemsProcessed(state.iterations());
}

// Passes the message's own unicode flag, where encode_ours takes the default options instead.
void encode_gammu(benchmark::State& state) {
    const bench::Outgoing& message = kOutgoing[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(message.name);
    for (auto _ : state) {
        auto pdus = bench::gammu_encode("+4915112345678", message.text, message.unicode);
        benchmark::DoNotOptimize(pdus);
    }
    state.SetItemsProcessed(state.iterations());
}

// The pool is parsed outside the timed loop. Each record gets its 1-based position as id, so ids
// are distinct. The "complete" counter reports the output count of the last iteration.
void assemble_ours(benchmark::State& state) {
    std::vector<PduRecord> pool;
    for (const std::string& hex : bench::pending_pool(static_cast<std::size_t>(state.range(0)))) {
        pool.push_back(*parse(hex));
        pool.back().id = std::to_string(pool.size());
    }
    std::size_t complete = 0;
    for (auto _ : state) {
        auto out = assemble(pool);
        complete = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["complete"] = static_cast<double>(complete);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The pool is made once, and each iteration relinks it. "messages" reports the last iteration's
// count.
void assemble_gammu(benchmark::State& state) {
    bench::GammuPool pool(bench::pending_pool(static_cast<std::size_t>(state.range(0))));
    std::size_t messages = 0;
    for (auto _ : state) messages = pool.link();
    state.counters["messages"] = static_cast<double>(messages);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(decode_ours);
BENCHMARK(decode_gammu);
BENCHMARK(encode_ours)->DenseRange(0, 2);
BENCHMARK(encode_gammu)->DenseRange(0, 2);
// Each size is a number of parts in the pending pool. Items per iteration equal that size, so the
// rate is parts per second.
BENCHMARK(assemble_ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// libgammu copies a 260 KB structure per part and rescans from the start after each message:
// 10^4 parts would need gigabytes, so it is measured on smaller pools.
BENCHMARK(assemble_gammu)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The agreement check runs before any timing. Arguments that benchmark does not recognise end the
// run with 1.
int main(int argc, char** argv) {
    bench::check_agreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
