#pragma once
// A port's password record (registry value "Plugin.z1locking"): a dictionary with salt, key and,
// for records this program writes, scheme. Current records hold a PBKDF2-HMAC-SHA-256 key of the
// password's UTF-8 bytes under a 16-byte random salt; records of the earlier form (no scheme) hold
// the string cipher of "<salt>+<password>+" and are still accepted.

#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::panel {

// Chosen so that one check takes 100 to 300 ms on the development machine (bench/panel measures it).
inline constexpr unsigned kPasswordIterations = 1000000;
// scheme value: the function's name, a colon and the iteration count.
inline constexpr std::string_view kSchemePrefix = "pbkdf2-sha256:";

struct PasswordRecord {
    std::string salt;
    std::string key;
    std::string scheme;  // empty: a record of the earlier form

    // A record without salt never locks (no value, or a value that is no dictionary).
    bool locked() const { return !salt.empty(); }
    bool legacy() const { return locked() && scheme.empty(); }
};

// Reads the registry value; a missing or unreadable one gives an unlocked record.
PasswordRecord parse_password_record(std::string_view stored);
// The dictionary text stored in the registry.
std::string format_password_record(const PasswordRecord& record);

// A new current record for the password, with a fresh salt from the system's random source.
Result<PasswordRecord> make_password_record(std::string_view password, unsigned iterations = kPasswordIterations);

// Whether the password matches the record (constant-time comparison of the derived keys). An
// unlocked record matches every password; a record with an unknown scheme matches none.
bool password_matches(const PasswordRecord& record, std::string_view password);

// The derivation itself, as lower-case hex: exposed for tests and the benchmark.
Result<std::string> derive_key_hex(std::string_view password, std::string_view salt_hex, unsigned iterations);

} // namespace dovrel::panel
