// Bounded random and mutation testing: parse returns a record or an error for any input, and
// encode/parse round-trip any text. Deterministic seeds, so a failure reproduces.
#include "gsm/pdu/pdu_assemble.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"
#include "gsm/pdu/pdu_fields.h"
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <random>

using namespace dovrel;
using namespace dovrel::gsm::pdu;

namespace {

// Valid DELIVER, SUBMIT, concatenated and UCS2 PDUs used as starting points, so mutations land
// near well-formed structure.
const char* const kSeeds[] = {
    "0491214365040791214365F700002130119104558005C8329BFD06",
    "440791214365F70000213011910455800C0500032A0201906536FB0D",
    "00440791214365F70000213011910455800A06080412340201C834",
    "0001000791942143F5000005C8329BFD06",
    "00192A0791942143F500006221428103000005C8329BFD06",
    "0491214365040791214365F700182130119104558004041600E4",
    "0791447758100650000CD0CDBC30EC5E0300004220923295850011D9775D0E1ABFC965507A0E8AC96634",
};

// Each input is parsed both with and without isdeliver. An ASSERT here only returns from this
// helper, so callers check HasFatalFailure to stop.
void check_any(const std::vector<std::uint8_t>& octets) {
    const std::string hex = bytes_to_hex(octets);
    for (bool isdeliver : {false, true}) {
        auto record = parse(hex, isdeliver);
        if (record.ok()) {
            // A successful parse must carry its raw hex and convert to an incoming record and a
            // dictionary without failing.
            ASSERT_FALSE(record->raw.empty());
            (void)record->to_incoming_record().to_dict();
        } else {
            ASSERT_FALSE(record.error().empty());
        }
        PduRecord lenient = parse_lenient(hex, isdeliver);
        // Lenient raw is empty exactly when the input hex is empty.
        ASSERT_EQ(lenient.raw.empty(), hex.empty());
    }
}

TEST(ParseFuzz, RandomOctets) {
    std::mt19937 rng(20240229);
    for (int i = 0; i < 20000; ++i) {
        // Lengths of 0 to 199 random octets, from a fixed seed so each case repeats.
        std::vector<std::uint8_t> octets(rng() % 200);
        for (auto& octet : octets) octet = static_cast<std::uint8_t>(rng());
        check_any(octets);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(ParseFuzz, MutatedVectors) {
    std::mt19937 rng(7);
    for (const char* seed : kSeeds) {
        const auto base = *hex_to_bytes(seed);
        for (int i = 0; i < 3000; ++i) {
            auto octets = base;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                // Four kinds of edit: overwrite an octet, flip one bit, truncate to any length
                // from 0 to full size, or insert a random octet anywhere including the end.
                switch (rng() % 4) {
                case 0: if (!octets.empty()) octets[rng() % octets.size()] = static_cast<std::uint8_t>(rng()); break;
                case 1: if (!octets.empty()) octets[rng() % octets.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 2: octets.resize(rng() % (octets.size() + 1)); break;
                default: octets.insert(octets.begin() + static_cast<std::ptrdiff_t>(rng() % (octets.size() + 1)),
                                       static_cast<std::uint8_t>(rng()));
                }
            }
            check_any(octets);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(ParseFuzz, RandomHexText) {
    std::mt19937 rng(99);
    // The alphabet mixes hex in both cases with "x", "g" and a blank, so many strings hit hex
    // validation; results are discarded, and the calls only have to return.
    const std::string alphabet = "0123456789ABCDEFabcdef0xg ";
    for (int i = 0; i < 5000; ++i) {
        std::string hex(rng() % 80, '0');
        for (auto& c : hex) c = alphabet[rng() % alphabet.size()];
        (void)parse(hex, rng() % 2);
        (void)parse_lenient(hex);
    }
}

// Texts drawn from 7-bit, extension, Latin-1, Cyrillic and astral characters encode and come back whole.
TEST(EncodeFuzz, RoundTripsRandomTexts) {
    std::mt19937 rng(1);
    const std::vector<std::string> pieces = {"a", "Z", "0", " ", "@", "\n", "\u20AC", "{", "]", "\\", "\u00E9", "\u0394",
                                             "\u0416", "\u00FF", "\U0001F600", "\U0001F44D", "`", "\t"};
    const auto options = EncodeOptions::from_words({});
    // One counter across all cases, so concatenation references advance from case to case.
    ReferenceCounter counter;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const std::size_t n = rng() % 400;
        // variety limits each text to the first 1 to 18 pieces, so some texts stay within plain
        // GSM letters and others reach extension, UCS2-only and astral characters.
        const std::size_t variety = 1 + rng() % pieces.size();
        for (std::size_t k = 0; k < n; ++k) text += pieces[rng() % variety];
        auto pdus = encode("+4912345", text, *options, counter);
        ASSERT_TRUE(pdus.ok()) << pdus.error();
        std::vector<PduRecord> pool;
        for (std::size_t p = 0; p < pdus->size(); ++p) {
            // Each PDU in hex is at most twice this octet bound, which includes kMaxUserData
            // user-data octets.
            ASSERT_LE((*pdus)[p].size(), 2 * (1 + 12 + 1 + 1 + 1 + 1 + kMaxUserData + 1));
            auto record = parse((*pdus)[p]);
            ASSERT_TRUE(record.ok()) << record.error();
            // Each part gets a distinct id before pooling.
            record->id = std::to_string(p);
            pool.push_back(*record);
        }
        // All parts of one text must assemble into a single message equal to the input, even when
        // there is only one part.
        auto out = assemble(pool);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].text, text) << "case " << i;
    }
}

} // namespace
