// The rule file's Base64 decoder answers as Qt's strict decoder does, for canonical text (decoded by
// its own table) and for everything else.

#include "rules/base64_lines.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <random>

namespace {

using dovrel::rules::decode_base64;

// Reference decoder: with AbortOnBase64DecodingErrors, Qt refuses any malformed text, and that
// refusal is mapped to nullopt.
std::optional<std::string> qt_decode(std::string_view text) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // The FromBase64Result converts to false when decoding failed.
    if (!decoded) return std::nullopt;
    return (*decoded).toStdString();
}

// Round trip over the lengths 0 to 200, which covers every remainder modulo 3 and so every padding
// form. The fixed seed 7 makes the random bytes the same on every run.
TEST(Base64Lines, EveryLengthAndByteComesBack) {
    std::mt19937 random(7);
    for (int length = 0; length <= 200; ++length) {
        std::string bytes(size_t(length), '\0');
        // Masking keeps each random value within one byte.
        for (char& c : bytes) c = char(random() & 0xff);
        const QByteArray text = QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64();
        EXPECT_EQ(decode_base64(text.toStdString()), bytes) << length;
    }
}

struct OddText {
    const char* name;
    const char* text;
};

class Base64OddTexts : public testing::TestWithParam<OddText> {};

// Both results are optionals, so our decoder must refuse exactly the texts Qt refuses and
// otherwise yield the same bytes.
TEST_P(Base64OddTexts, AnswerAsQtDoes) {
    EXPECT_EQ(decode_base64(GetParam().text), qt_decode(GetParam().text)) << GetParam().text;
}

// The rows cover missing padding, nonzero bits under padding, padding in the middle, padding only,
// blanks, a line end, the URL-safe alphabet, a single character, non-ASCII bytes and one ordinary
// text.
INSTANTIATE_TEST_SUITE_P(Texts, Base64OddTexts, testing::Values(
    OddText{"Empty", ""}, OddText{"Unpadded", "QUJDRA"}, OddText{"OnePad", "QUJDRA="},
    OddText{"LooseBitsOnePad", "QUJDRB=="}, OddText{"LooseBitsTwoPads", "QR=="}, OddText{"PadInside", "QQ==QQ=="},
    OddText{"OnlyPads", "===="}, OddText{"ThreePads", "A==="}, OddText{"Blank", "QU JD"},
    OddText{"LineEnd", "QUJD\n"}, OddText{"UrlAlphabet", "-_-_"}, OddText{"OneChar", "Q"},
    OddText{"NotAscii", "QUJ\xc3\xa9"}, OddText{"Plain", "SGVsbG8sIHdvcmxkIQ=="}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
