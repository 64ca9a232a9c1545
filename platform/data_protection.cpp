/*
 * Seals secret setting values with nettle's AES-256-GCM under one of two 32-byte key files, user
 * or machine, and opens them again. A sealed value is kProtectedMarker followed by base64 of the
 * nonce, ciphertext and tag. The scope name is fed in as associated data, so a value sealed for
 * one scope fails the tag check under the other. protect creates the scope's key on first use,
 * while unprotect only reads it. protect_secret_fields and unprotect_secret_fields apply these to
 * the field that kSecretFields names for a settings page and leave other pages as they are.
 */
#include "platform/data_protection.h"

#include "platform/base_dirs.h"
#include "platform/file_util.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <QByteArray>
#include <nettle/gcm.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace dovrel::platform {

namespace {

// 32 bytes, the AES-256 key length; also the exact size a key file must have.
constexpr size_t kKeySize = 32;
// GCM's 12-byte nonce and 16-byte tag surround the ciphertext in every sealed value.
constexpr size_t kNonceSize = GCM_IV_SIZE;
constexpr size_t kTagSize = GCM_DIGEST_SIZE;
// A protected field of a settings page is short; a longer text is refused before decoding.
constexpr size_t kMaxProtected = 1024 * 1024;

// This text is the associated data as well as the wording of messages, so changing it would make
// every stored value unreadable.
std::string_view scope_name(ProtectionScope scope) { return scope == ProtectionScope::user ? "user" : "machine"; }

Result<std::string> random_bytes(size_t count) {
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
        // getrandom may fill less than asked, so the loop continues from where it stopped; EINTR
        // retries.
        const ssize_t n = ::getrandom(bytes.data() + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error("no random bytes: " + errno_text(errno));
        }
        done += static_cast<size_t>(n);
    }
    return bytes;
}

const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

struct SecretField {
    std::string_view page;
    std::string_view field;
};
// One secret field per page; a page not listed here is never transformed.
constexpr SecretField kSecretFields[] = {
    {settings::pin::kPage, settings::pin::kPin.name},
    {settings::pop3::kPage, settings::pop3::kPassword.name},
    {settings::http_gateway::kPage, settings::http_gateway::kPassword.name},
    {settings::ftp_log::kPage, settings::ftp_log::kPassword.name}};

template <typename Transform>
Result<std::string> transform_secret_fields(std::string_view page_key, std::string_view page_dict,
                                            Transform transform) {
    std::string_view field;
    for (const auto& secret : kSecretFields) {
        // If a page appeared twice, the last entry would win.
        if (secret.page == page_key) field = secret.field;
    }
    if (field.empty()) return std::string(page_dict);
    auto entries = tcl::split_dict(page_dict);
    // A page dict that does not split is returned unchanged rather than refused.
    if (!entries.ok()) return std::string(page_dict);
    bool changed = false;
    for (auto& [name, value] : *entries) {
        if (name != field) continue;
        auto done = transform(value);
        // The first failing value aborts the whole page, and the error names the field and the
        // page.
        if (!done.ok()) return make_error("field " + name + " of page " + std::string(page_key) + ": " + done.error());
        changed = changed || *done != value;
        value = std::move(done).value();
    }
    // The dict is merged again only when some value changed; otherwise the original text comes
    // back byte for byte.
    return changed ? tcl::merge_dict(*entries) : std::string(page_dict);
}

} // namespace

ProtectionScope protection_scope_of(RunAs run_as) {
    // Every run-as mode other than desktop uses the machine key.
    return run_as == RunAs::desktop ? ProtectionScope::user : ProtectionScope::machine;
}

// Only the prefix is checked here; unprotect checks the rest.
bool is_protected(std::string_view stored) { return stored.substr(0, kProtectedMarker.size()) == kProtectedMarker; }

// The user key sits under the config home and the machine key under the machine root.
DataProtection::DataProtection()
    : DataProtection(user_config_home() + "/dovrel/keys/user.key", machine_root() + "/keys/machine.key") {}

DataProtection::DataProtection(std::string user_key_file, std::string machine_key_file)
    : m_user_key_file(std::move(user_key_file)), m_machine_key_file(std::move(machine_key_file)) {}

Result<std::string> DataProtection::key_of(ProtectionScope scope, bool create) const {
    const std::string& file = scope == ProtectionScope::user ? m_user_key_file : m_machine_key_file;
    // The folder is everything before the last slash of the key path.
    const std::string folder = file.substr(0, file.find_last_of('/'));
    const std::string what = "the " + std::string(scope_name(scope)) + " key \"" + file + "\"";
    // A key is created only when asked and the file is missing; protect asks, unprotect does not.
    if (create && ::access(file.c_str(), F_OK) != 0) {
        Status dir = make_private_directory(folder);
        if (!dir.ok()) return make_error("cannot create " + what + ": " + dir.error());
        auto key = random_bytes(kKeySize);
        if (!key.ok()) return make_error(key.error());
        // Two first users at once: one file wins and both use it.
        Status made = create_file_exclusively(file, *key, 0600);
        // Losing the race (exists) counts as success: the read below then uses whichever key won.
        if (!made.ok() && made.error_code() != ErrorCode::exists) return make_error("cannot create " + what + ": " + made.error());
    }
    // The read asks for one byte more than a key, so a longer file cannot pass the size check as a
    // 32-byte prefix.
    auto key = read_file_limited(file, kKeySize + 1);
    if (!key.ok()) return make_error("cannot read " + what + ": " + key.error());
    // Any other size, an empty file included, counts as damaged.
    if (key->size() != kKeySize) return make_error(what + " is damaged");
    return key;
}

Result<std::string> DataProtection::protect(ProtectionScope scope, std::string_view plain) const {
    // Empty stays empty and creates no key; with no marker, unprotect returns it unchanged.
    if (plain.empty()) return std::string();
    auto key = key_of(scope, true);
    if (!key.ok()) return make_error(key.error());
    auto nonce = random_bytes(kNonceSize);
    if (!nonce.ok()) return make_error(nonce.error());
    const std::string_view aad = scope_name(scope);

    gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, bytes_of(*key));
    gcm_aes256_set_iv(&ctx, kNonceSize, bytes_of(*nonce));
    gcm_aes256_update(&ctx, aad.size(), bytes_of(aad));
    std::string sealed = *nonce;
    // Layout: a 5-byte secret gives 12 + 5 + 16 = 33 bytes, which is 44 base64 characters after
    // the marker.
    sealed.resize(kNonceSize + plain.size() + kTagSize);
    auto* out = reinterpret_cast<uint8_t*>(sealed.data());
    gcm_aes256_encrypt(&ctx, plain.size(), out + kNonceSize, bytes_of(plain));
    gcm_aes256_digest(&ctx, kTagSize, out + kNonceSize + plain.size());
    // Clears the context, which holds the expanded key.
    std::memset(&ctx, 0, sizeof ctx);

    const QByteArray base64 = QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size())).toBase64();
    return std::string(kProtectedMarker) + base64.toStdString();
}

Result<std::string> DataProtection::unprotect(ProtectionScope scope, std::string_view stored) const {
    // A value without the marker passes through, so values stored before protection still read.
    if (!is_protected(stored)) return std::string(stored);
    const std::string_view text = stored.substr(kProtectedMarker.size());
    // The length is checked before decoding, so oversized text is never decoded.
    if (text.size() > kMaxProtected) return make_error("protected value too long");
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // At least nonce plus tag (28 bytes); exactly 28 is an empty secret.
    if (!decoded || decoded.decoded.size() < static_cast<qsizetype>(kNonceSize + kTagSize)) {
        return make_error("protected value is damaged");
    }
    // A missing key is an error here: a new key could not open anything sealed before.
    auto key = key_of(scope, false);
    if (!key.ok()) return make_error(key.error());
    const std::string_view sealed(decoded.decoded.constData(), static_cast<size_t>(decoded.decoded.size()));
    const size_t length = sealed.size() - kNonceSize - kTagSize;
    const std::string_view aad = scope_name(scope);

    gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, bytes_of(*key));
    // The nonce is the first 12 bytes of the sealed value.
    gcm_aes256_set_iv(&ctx, kNonceSize, bytes_of(sealed));
    gcm_aes256_update(&ctx, aad.size(), bytes_of(aad));
    std::string plain(length, '\0');
    // Decryption runs before the tag check, so plain holds unverified bytes until the comparison
    // passes.
    gcm_aes256_decrypt(&ctx, length, reinterpret_cast<uint8_t*>(plain.data()), bytes_of(sealed) + kNonceSize);
    uint8_t tag[kTagSize];
    gcm_aes256_digest(&ctx, kTagSize, tag);
    std::memset(&ctx, 0, sizeof ctx);
    // Constant-time comparison of the tag.
    uint8_t difference = 0;
    const uint8_t* expected = bytes_of(sealed) + kNonceSize + length;
    // Every byte is compared and the differences ORed together, so the time taken does not depend
    // on where a mismatch falls.
    for (size_t i = 0; i < kTagSize; ++i) difference |= static_cast<uint8_t>(tag[i] ^ expected[i]);
    if (difference != 0) {
        // Unverified plaintext is wiped before the error is returned.
        std::fill(plain.begin(), plain.end(), '\0');
        return make_error("protected value cannot be read with the " + std::string(scope_name(scope)) + " key");
    }
    return plain;
}

Result<std::string> protect_secret_fields(const DataProtection& protection, ProtectionScope scope,
                                          std::string_view page_key, std::string_view page_dict) {
    // Protecting a page twice changes nothing; empty values come back empty from protect.
    return transform_secret_fields(page_key, page_dict, [&](const std::string& value) -> Result<std::string> {
        if (is_protected(value)) return value;  // already protected: never twice
        return protection.protect(scope, value);
    });
}

Result<std::string> unprotect_secret_fields(const DataProtection& protection, ProtectionScope scope,
                                            std::string_view page_key, std::string_view page_dict) {
    // Values without the marker pass through unprotect, so a page holding both kinds is read
    // whole.
    return transform_secret_fields(page_key, page_dict,
                                   [&](const std::string& value) { return protection.unprotect(scope, value); });
}

} // namespace dovrel::platform
