// Throughput of our PDU codec against libgammu's own PDU functions, in one binary:
// decoding, encoding (single and split), and reassembly over a pool of pending parts.
#include "bench/codec/gammu_codec.h"
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"
#include "gsm/tests/gammu_vectors.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

using namespace dovrel::gsm::pdu;

namespace {

// SMS-DELIVER PDUs made by libgammu: 7-bit, extension characters, UCS2, emoji, parts.
const std::vector<test::GammuVector>& kDeliver = test::gammu_vectors();

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Outgoing {
    const char* name;
    std::string text;
    bool unicode;
};

const std::vector<Outgoing> kOutgoing = {
    {"gsm7_short", "Meeting moved to 15:30, room [B] - costs 5\u20AC. Reply YES to confirm.", false},
    {"gsm7_long_3_parts", repeat("The quick brown fox jumps over the lazy dog. ", 9), false},
    {"ucs2_long_2_parts", repeat("\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 ", 9), true},
};

std::size_t total_bytes() {
    std::size_t bytes = 0;
    for (const auto& v : kDeliver) bytes += std::string(v.hex).size() / 2;
    return bytes;
}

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

void encode_ours(benchmark::State& state) {
    const Outgoing& message = kOutgoing[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(message.name);
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter;
    for (auto _ : state) {
        auto pdus = encode("+4915112345678", message.text, *options, counter);
        benchmark::DoNotOptimize(pdus);
    }
    state.SetItemsProcessed(state.iterations());
}

void encode_gammu(benchmark::State& state) {
    const Outgoing& message = kOutgoing[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(message.name);
    for (auto _ : state) {
        auto pdus = bench::gammu_encode("+4915112345678", message.text, message.unicode);
        benchmark::DoNotOptimize(pdus);
    }
    state.SetItemsProcessed(state.iterations());
}

// A pool as the modem thread keeps it: mostly second parts still waiting for their first part,
// and every tenth message complete. Returns the hex PDUs, parts in arrival order.
std::vector<std::string> pending_pool(std::size_t parts) {
    std::vector<std::string> pool;
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter;
    const std::string text = repeat("Part of a long message. ", 8);
    for (std::size_t k = 0; pool.size() < parts; ++k) {
        auto pdus = encode("+49151" + std::to_string(1000000 + k), text, *options, counter);
        if (!pdus.ok() || pdus->size() != 2) std::abort();
        pool.push_back((*pdus)[1]);
        if (k % 10 == 0 && pool.size() < parts) pool.push_back((*pdus)[0]);
    }
    return pool;
}

void assemble_ours(benchmark::State& state) {
    std::vector<PduRecord> pool;
    for (const std::string& hex : pending_pool(static_cast<std::size_t>(state.range(0)))) {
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

void assemble_gammu(benchmark::State& state) {
    bench::GammuPool pool(pending_pool(static_cast<std::size_t>(state.range(0))));
    std::size_t messages = 0;
    for (auto _ : state) messages = pool.link();
    state.counters["messages"] = static_cast<double>(messages);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both codecs must agree before their speed means anything.
void check_agreement() {
    for (const auto& v : kDeliver) {
        if (parse(v.hex, true)->text != bench::gammu_decode(v.hex).substr(0, std::string(v.text).size())) {
            std::cerr << "decoders disagree on " << v.name << "\n";
            std::exit(1);
        }
    }
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter;
    for (const auto& message : kOutgoing) {
        std::string ours, theirs;
        auto pdus = encode("+4915112345678", message.text, *options, counter);
        if (!pdus.ok()) std::exit(1);
        for (const std::string& pdu : pdus.value()) ours += parse(pdu)->text;
        for (const auto& pdu : bench::gammu_encode("+4915112345678", message.text, message.unicode))
            theirs += parse(pdu)->text;
        if (ours != message.text || theirs != message.text) {
            std::cerr << "encoders disagree on " << message.name << "\n";
            std::exit(1);
        }
    }
}

} // namespace

BENCHMARK(decode_ours);
BENCHMARK(decode_gammu);
BENCHMARK(encode_ours)->DenseRange(0, 2);
BENCHMARK(encode_gammu)->DenseRange(0, 2);
BENCHMARK(assemble_ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// libgammu copies a 260 KB structure per part and rescans from the start after each message:
// 10^4 parts would need gigabytes, so it is measured on smaller pools.
BENCHMARK(assemble_gammu)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    check_agreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
