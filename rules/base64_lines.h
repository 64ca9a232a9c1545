#pragma once
// Base64 of the rule file's lines. Canonical text (the standard alphabet, whole groups of four,
// "=" only as the padding of the last group) is decoded by a table; anything else goes to Qt's
// strict decoder, so the answers equal its answers for every input.

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::rules {

// The bytes of a Base64 text; nothing when it is not Base64.
std::optional<std::string> decode_base64(std::string_view text);

} // namespace dovrel::rules
