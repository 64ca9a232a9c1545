/*
 * Builds the paired workloads that the benchmarks time: one decode pair that runs both decoders
 * over every libgammu-made DELIVER vector, one encode pair per outgoing message, and one assemble
 * pair over a pool from pending_pool. Each closure captures what it needs by value or shared
 * pointer (counters, parsed records, a GammuPool), so the pairs stay usable after work_pairs
 * returns. check_agreement compares the decoded text from both sides. For encoding, it parses each
 * side's PDUs back with our parser and compares the result with the source text. It exits the
 * process on the first mismatch.
 */
#include "bench/codec/codec_work.h"

#include "bench/codec/gammu_codec.h"
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"
#include "gsm/tests/gammu_vectors.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace dovrel::gsm::pdu;

namespace bench {

namespace {

// Concatenates piece the given number of times; zero times gives an empty string.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// SMS-DELIVER PDUs made by libgammu: 7-bit, extension characters, UCS2, emoji, parts.
const std::vector<test::GammuVector>& deliver() { return test::gammu_vectors(); }

} // namespace

const std::vector<Outgoing>& outgoing_messages() {
    // A function-local static, built on the first call, so references to its elements (captured by
    // the encode closures) stay valid for the whole run. The long 7-bit text is 45 characters
    // times 9 = 405, and with 153 septets per concatenated part that needs 3 parts.
    static const std::vector<Outgoing> messages = {
        {"gsm7_short", "Meeting moved to 15:30, room [B] - costs 5\u20AC. Reply YES to confirm.", false},
        {"gsm7_long_3_parts", repeat("The quick brown fox jumps over the lazy dog. ", 9), false},
        {"ucs2_long_2_parts", repeat("\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 ", 9), true},
    };
    return messages;
}

// Each message is 24 characters times 8 = 192, over 160 and under 2×153, so encode must give
// exactly two parts or the process aborts. The loop stops as soon as the pool holds parts entries,
// and parts = 0 gives an empty pool.
std::vector<std::string> pending_pool(std::size_t parts) {
    std::vector<std::string> pool;
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter;
    const std::string text = repeat("Part of a long message. ", 8);
    // Each k gets its own sender number, so parts of different messages do not link to each other.
    for (std::size_t k = 0; pool.size() < parts; ++k) {
        auto pdus = encode("+49151" + std::to_string(1000000 + k), text, *options, counter);
        if (!pdus.ok() || pdus->size() != 2) std::abort();
        // The second part is always added. The first part is added only for every tenth k, and
        // only if there is room. For parts = 5: k=0 adds both parts, then k=1..3 add one second
        // part each.
        pool.push_back((*pdus)[1]);
        if (k % 10 == 0 && pool.size() < parts) pool.push_back((*pdus)[0]);
    }
    return pool;
}

std::vector<WorkPair> work_pairs(std::size_t pool_parts) {
    std::vector<WorkPair> pairs;
    pairs.push_back({"decode",
                     [] {
                         for (const auto& v : deliver()) benchmark::DoNotOptimize(parse(v.hex, true));
                     },
                     [] {
                         for (const auto& v : deliver()) benchmark::DoNotOptimize(gammu_decode(v.hex));
                     }});
    for (std::size_t i = 0; i < outgoing_messages().size(); ++i) {
        const Outgoing& message = outgoing_messages()[i];
        // One counter per message, shared by every copy of this closure, so it persists across the
        // benchmark's repeated calls.
        auto counter = std::make_shared<ReferenceCounter>();
        pairs.push_back({"encode/" + std::to_string(i),
                         [&message, counter] {
                             // All encode closures are one lambda type, so this static is shared
                             // by every message and built on the first call.
                             static const auto options = EncodeOptions::from_words({});
                             benchmark::DoNotOptimize(encode("+4915112345678", message.text, *options, *counter));
                         },
                         [&message] {
                             benchmark::DoNotOptimize(
                                 gammu_encode("+4915112345678", message.text, message.unicode));
                         }});
    }
    // The pool and both decoded forms are built here, so their cost stays outside the timed
    // closures.
    const std::vector<std::string> hex = pending_pool(pool_parts);
    auto ours = std::make_shared<std::vector<PduRecord>>();
    for (const std::string& pdu : hex) {
        // Record ids are "1" to "n" in pool order. Each parse is dereferenced unchecked.
        ours->push_back(*parse(pdu));
        ours->back().id = std::to_string(ours->size());
    }
    auto theirs = std::make_shared<GammuPool>(hex);
    pairs.push_back({"assemble/" + std::to_string(pool_parts),
                     [ours] { benchmark::DoNotOptimize(assemble(*ours)); },
                     [theirs] { benchmark::DoNotOptimize(theirs->link()); }});
    return pairs;
}

void check_agreement() {
    for (const auto& v : deliver()) {
        // Only the first bytes of libgammu's text are compared, as many as the expected text has,
        // so anything it adds after them is ignored.
        if (parse(v.hex, true)->text != gammu_decode(v.hex).substr(0, std::string(v.text).size())) {
            std::cerr << "decoders disagree on " << v.name << "\n";
            std::exit(1);
        }
    }
    auto options = EncodeOptions::from_words({});
    ReferenceCounter counter;
    for (const auto& message : outgoing_messages()) {
        std::string ours, theirs;
        auto pdus = encode("+4915112345678", message.text, *options, counter);
        // Fails without a message when our encoder returns an error.
        if (!pdus.ok()) std::exit(1);
        // Both encoders' PDUs go through our parser. The check therefore asks whether each side's
        // output decodes back to the original text.
        for (const std::string& pdu : pdus.value()) ours += parse(pdu)->text;
        for (const auto& pdu : gammu_encode("+4915112345678", message.text, message.unicode))
            theirs += parse(pdu)->text;
        if (ours != message.text || theirs != message.text) {
            std::cerr << "encoders disagree on " << message.name << "\n";
            std::exit(1);
        }
    }
}

} // namespace bench
