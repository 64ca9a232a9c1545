#pragma once
// ASCII helpers of the line-based formats (AT commands, PDUs in hex, registry files, settings
// values): header-only, so the codec, the simulator and the platform layer use them without
// linking the runtime.

#include <charconv>
#include <optional>
#include <string_view>

namespace dovrel {

// The value of a hexadecimal digit, or -1.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The whole text as a decimal int (an optional "-", no blanks), or nothing.
inline std::optional<int> to_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The text without the leading and trailing characters of blanks.
constexpr std::string_view trim(std::string_view text, std::string_view blanks = " \t") {
    const auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

} // namespace dovrel
