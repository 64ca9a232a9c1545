#pragma once
// Reading the active rule file for the service: the connection string and the action records,
// empty lines skipped. The whole file is read and checked before anything is replaced.

#include "rules/action_record.h"
#include "rules/string_cipher.h"
#include "runtime/result.h"

#include <string>
#include <vector>

namespace dovrel::rules {

inline constexpr std::string_view kWrongFormatOrVersion = "Wrong file format or version";

struct LoadedRules {
    std::string connection;
    std::vector<ActionRecord> actions;
    bool has_sql = false;
};

// Fails with the open/read error, "Wrong file format or version", a line that cannot be deciphered,
// or a record that is not a well-formed four-element list (naming its line).
Result<LoadedRules> load_rules(const std::string& path, std::string_view key = kDefaultCipherKey);

} // namespace dovrel::rules
