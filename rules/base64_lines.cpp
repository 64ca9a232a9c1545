#include "rules/base64_lines.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace dovrel::rules {

namespace {

constexpr std::uint8_t kNot = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kNot;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = std::uint8_t(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> kValue = make_table();

// Decodes canonical text; false when the text is not canonical (the caller asks Qt then).
bool decode_canonical(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) return false;
    if (text.empty()) return true;
    const size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t groups = text.size() / 4;
    out.resize(groups * 3);
    char* to = out.data();
    // Whole groups of four characters, three bytes each; the last one when it has no padding.
    const size_t whole = padding ? groups - 1 : groups;
    for (size_t g = 0; g < whole; ++g, in += 4, to += 3) {
        const std::uint32_t a = kValue[in[0]], b = kValue[in[1]], c = kValue[in[2]], d = kValue[in[3]];
        if ((a | b | c | d) & 0xc0) return false;  // a character outside the alphabet
        const std::uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
        to[0] = char(bits >> 16);
        to[1] = char(bits >> 8);
        to[2] = char(bits);
    }
    if (padding == 0) return true;
    // The padded group: two characters give one byte, three give two; unused bits must be zero.
    const std::uint32_t a = kValue[in[0]], b = kValue[in[1]], c = padding == 1 ? kValue[in[2]] : 0;
    if ((a | b | c) & 0xc0) return false;
    const std::uint32_t bits = (a << 18) | (b << 12) | (c << 6);
    if (bits & (padding == 1 ? 0xff : 0xffff)) return false;
    to[0] = char(bits >> 16);
    if (padding == 1) to[1] = char(bits >> 8);
    out.resize(groups * 3 - padding);
    return true;
}

} // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    std::string out;
    if (decode_canonical(text, out)) return out;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return (*decoded).toStdString();
}

} // namespace dovrel::rules
