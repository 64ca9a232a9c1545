#include "gsm/pdu/septet_packing.h"

#include <gtest/gtest.h>

using namespace dovrel::gsm::pdu;
using Octets = std::vector<std::uint8_t>;

namespace {

TEST(PackSeptets, HelloPacksAsTs23038) {
    EXPECT_EQ(pack_septets(Octets{72, 101, 108, 108, 111}), (Octets{0xC8, 0x32, 0x9B, 0xFD, 0x06}));
}

TEST(PackSeptets, SevenSeptetsLeaveSevenZeroFillBits) {
    const Octets septets{'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    Octets octets = pack_septets(septets);
    ASSERT_EQ(octets.size(), 7u);
    EXPECT_EQ(octets[6] & 0xFE, 0);
    // No trailing "@" from the fill bits.
    EXPECT_EQ(unpack_septets(octets, 0, 7), septets);
}

TEST(PackSeptets, SixOctetHeaderTakesSevenPositions) {
    EXPECT_EQ(fill_septets(0), 0u);
    EXPECT_EQ(fill_septets(6), 7u);
    EXPECT_EQ(fill_septets(7), 8u);
    EXPECT_EQ(fill_septets(8), 10u);
    const Octets text{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    Octets octets = pack_after_header(text, 6);
    EXPECT_EQ(unpack_septets(octets, 6, 7 + text.size()), text);
}

// Every header size and length the codec can meet survives packing and unpacking.
TEST(PackSeptets, RoundTripsAfterAnyHeader) {
    for (std::size_t header = 0; header < 14; ++header) {
        for (std::size_t n = 0; n <= 160; ++n) {
            Octets septets(n);
            for (std::size_t i = 0; i < n; ++i) septets[i] = static_cast<std::uint8_t>((i * 37 + header) & 0x7F);
            const Octets octets = pack_after_header(septets, header);
            ASSERT_EQ(unpack_septets(octets, header, fill_septets(header) + n), septets) << header << "/" << n;
        }
    }
}

TEST(UnpackSeptets, StopsAtTheData) {
    // A length that claims more septets than the octets hold yields only what is there.
    EXPECT_EQ(unpack_septets(Octets{0xC8, 0x32}, 0, 160).size(), 2u);
    EXPECT_TRUE(unpack_septets(Octets{}, 0, 10).empty());
    EXPECT_TRUE(unpack_septets(Octets{0xFF}, 200, 10).empty());
}

TEST(Ucs2, BigEndianPairs) {
    EXPECT_EQ(encode_ucs2(u"\u0416\U0001F600"), (Octets{0x04, 0x16, 0xD8, 0x3D, 0xDE, 0x00}));
    Ucs2Text text = decode_ucs2(Octets{0x04, 0x16, 0x00, 0x41});
    EXPECT_EQ(text.units, u"\u0416A");
    EXPECT_FALSE(text.odd_octet);
}

// Guards against dropping the whole message for one unpaired octet.
TEST(Ucs2, OddOctetCountKeepsCompleteUnitsAndMarks) {
    Ucs2Text text = decode_ucs2(Octets{0x00, 0x48, 0x00, 0x69, 0x00});
    EXPECT_EQ(text.units, u"Hi\uFFFD");
    EXPECT_TRUE(text.odd_octet);
}

} // namespace
