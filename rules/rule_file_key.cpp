/*
 * Reads the rule-file cipher key from the local-machine product setting, and falls back to the
 * built-in default key when the value is missing or empty.
 */
#include "rules/rule_file_key.h"

#include "platform/port_paths.h"
#include "rules/string_cipher.h"

namespace dovrel::rules {

std::string rule_file_key(const platform::Registry& registry) {
    auto value = registry.read(platform::Hive::local_machine, platform::kProductKey, kCipherKeySetting);
    if (!value || value->empty()) return std::string(kDefaultCipherKey);
    return *value;
}

} // namespace dovrel::rules
