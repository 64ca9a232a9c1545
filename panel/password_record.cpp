/*
 * Parses, builds and checks port password records: a Tcl dictionary of hex salt, hex key and an
 * optional scheme that carries the iteration count. New records take a 16-byte system-random salt
 * and a 32-byte PBKDF2-HMAC-SHA-256 key. Checks compute the key again from the stored salt and
 * count, or use the string cipher for records without a scheme, and compare in constant time.
 */
#include "panel/password_record.h"

#include "rules/string_cipher.h"
#include "runtime/ascii_text.h"
#include "runtime/tcl_values.h"

#include <QRandomGenerator>

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <array>
#include <charconv>

namespace dovrel::panel {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;
// Far above what this program writes; a record with more would hold up the editor for minutes.
constexpr unsigned kMaxIterations = 10'000'000;

// Two lower-case digits per byte, high nibble first; for example byte 0x3A gives "3a".
std::string to_hex(const uint8_t* bytes, size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xf];
    }
    return hex;
}

// An odd length or any character that hex_value answers with a negative rejects the whole text.
Result<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return make_error("odd number of hex digits");
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return make_error("not a hex digit");
        // For example "ff" gives high 15 and low 15, so byte 255.
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Equal texts of any length, in time that depends on the lengths only.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Empty texts are settled here, so memeql_sec is only called with a nonzero length.
    if (a.empty()) return true;
    return memeql_sec(a.data(), b.data(), a.size()) != 0;
}

// Accepts only the prefix followed by a decimal count that fills the rest: "pbkdf2-sha256:1000000"
// gives 1000000, while "pbkdf2-sha256:12x", a zero count or one above kMaxIterations is refused.
Result<unsigned> iterations_of(std::string_view scheme) {
    if (scheme.substr(0, kSchemePrefix.size()) != kSchemePrefix) return make_error("unknown password scheme");
    const std::string_view count = scheme.substr(kSchemePrefix.size());
    unsigned iterations = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    if (ec != std::errc() || end != count.data() + count.size() || iterations == 0 || iterations > kMaxIterations) {
        return make_error("bad iteration count");
    }
    return iterations;
}

} // namespace

PasswordRecord parse_password_record(std::string_view stored) {
    PasswordRecord record;
    auto entries = tcl::split_dict(stored);
    // A value that is no dictionary gives an all-empty record, which is unlocked; unknown names
    // are skipped and a repeated name keeps its last value.
    if (!entries) return record;
    for (const auto& [name, value] : *entries) {
        if (name == "salt") record.salt = value;
        else if (name == "key") record.key = value;
        else if (name == "scheme") record.scheme = value;
    }
    return record;
}

std::string format_password_record(const PasswordRecord& record) {
    tcl::DictEntries entries{{"salt", record.salt}, {"key", record.key}};
    // A record without a scheme is written back without a scheme entry, so it stays in the earlier
    // form.
    if (!record.scheme.empty()) entries.emplace_back("scheme", record.scheme);
    return tcl::merge_dict(entries);
}

Result<std::string> derive_key_hex(std::string_view password, std::string_view salt_hex, unsigned iterations) {
    auto salt = from_hex(salt_hex);
    if (!salt) return make_error("bad salt: " + salt.error());
    std::array<uint8_t, kKeyBytes> key{};
    // The salt goes in as its decoded bytes, not as its hex text; the password goes in as its
    // bytes as given.
    pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations, salt->size(),
                       reinterpret_cast<const uint8_t*>(salt->data()), key.size(), key.data());
    return to_hex(key.data(), key.size());
}

Result<PasswordRecord> make_password_record(std::string_view password, unsigned iterations) {
    std::array<quint32, kSaltBytes / 4> words{};
    // Four 32-bit words fill the 16 salt bytes.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const auto* salt_bytes = reinterpret_cast<const uint8_t*>(words.data());
    PasswordRecord record;
    record.salt = to_hex(salt_bytes, kSaltBytes);
    auto key = derive_key_hex(password, record.salt, iterations);
    if (!key) return make_error(key.error());
    record.key = std::move(*key);
    record.scheme = std::string(kSchemePrefix) + std::to_string(iterations);
    return record;
}

bool password_matches(const PasswordRecord& record, std::string_view password) {
    if (!record.locked()) return true;
    if (record.legacy()) {
        // The earlier form ciphers the salt text as stored, joined to the password with "+"; a
        // cipher failure counts as a mismatch.
        auto cipher = rules::encipher_text(record.salt + "+" + std::string(password) + "+");
        return cipher && equal_in_constant_time(*cipher, record.key);
    }
    auto iterations = iterations_of(record.scheme);
    // A scheme that is not understood, or a count out of range, matches no password at all, the
    // empty one included.
    if (!iterations) return false;
    auto key = derive_key_hex(password, record.salt, *iterations);
    return key && equal_in_constant_time(*key, record.key);
}

} // namespace dovrel::panel
