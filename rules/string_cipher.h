#pragma once
// The string cipher that protects the lines of a rule file (and checks old password records):
// UTF-8, blank padding to whole 8-byte blocks, Blowfish-ECB under a short key, Base64 on one line.

#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::rules {

// The installation's cipher key setting: its name and the value every existing file was written with.
inline constexpr std::string_view kCipherKeySetting = "RuleFileKey";
inline constexpr std::string_view kDefaultCipherKey = "rub q";

// be: enciphers text; an empty text counts as one blank.
Result<std::string> encipher_text(std::string_view text, std::string_view key = kDefaultCipherKey);
// The deciphered bytes, trailing white space dropped, before any conversion from UTF-8.
Result<std::string> decipher_bytes(std::string_view cipher, std::string_view key = kDefaultCipherKey);
// bd: deciphers a Base64 cipher text and drops all trailing white space.
Result<std::string> decipher_text(std::string_view cipher, std::string_view key = kDefaultCipherKey);

} // namespace dovrel::rules
