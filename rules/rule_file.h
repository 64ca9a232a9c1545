#pragma once
// The rule file: a magic line, the database connection string, then one action record per line.
// In the current version every line after the first is enciphered (string_cipher.h); in the old
// one the lines are plain text. Readers accept LF, CR LF and CR line ends.

#include "rules/string_cipher.h"
#include "runtime/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::rules {

inline constexpr std::string_view kMagicCurrent = "DVRv1.01";
inline constexpr std::string_view kMagicPlain = "DVRv1.00";
// No rule table comes near this; a larger file is refused before it is read.
inline constexpr std::int64_t kMaxRuleFileBytes = 32 * 1024 * 1024;

// The magic line and every later line in plain text (deciphered when the file is enciphered),
// empty lines included.
struct RuleFileText {
    std::string magic;
    std::vector<std::string> lines;
};

// Reads a rule file; wrong_magic is the error text for a first line that is neither magic line.
Result<RuleFileText> read_rule_file_text(const std::string& path, std::string_view wrong_magic,
                                         std::string_view key = kDefaultCipherKey,
                                         std::int64_t max_bytes = kMaxRuleFileBytes);

// fio_read: the magic line followed by the converted text of every later line.
Result<std::vector<std::string>> fio_read(const std::string& path, std::string_view key = kDefaultCipherKey);

// fio_write: writes the current magic line, the enciphered connection string and the enciphered
// records (their list forms) in order. The file is replaced as a whole: a failed write leaves the
// previous file untouched.
Status fio_write(const std::string& path, std::string_view connection, const std::vector<std::string>& records,
                 std::string_view key = kDefaultCipherKey);

} // namespace dovrel::rules
