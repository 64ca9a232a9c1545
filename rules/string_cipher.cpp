/*
 * Implements the rule-file string cipher with nettle's Blowfish applied block by block.
 * Enciphering pads the text with blanks to whole 8-byte blocks and returns Base64. Deciphering
 * decodes the Base64, checks the block size, decrypts and strips trailing white space.
 * decipher_text then converts the bytes through Qt's UTF-8 decoding and strips again. Both
 * directions share a key schedule cached per thread.
 */
#include "rules/string_cipher.h"

#include "rules/base64_lines.h"

#include <QByteArray>
#include <QString>

#include <nettle/blowfish.h>

#include <string>

namespace dovrel::rules {

namespace {

constexpr size_t kBlock = BLOWFISH_BLOCK_SIZE;

Result<blowfish_ctx> build_context(std::string_view key) {
    // BLOWFISH_MAX_KEY_SIZE is nettle's 56-byte limit, which matches the message; an empty key
    // fails here before any scheduling.
    if (key.empty() || key.size() > BLOWFISH_MAX_KEY_SIZE) {
        return make_error("cipher key must hold 1 to 56 bytes");
    }
    blowfish_ctx ctx{};
    // nettle refuses weak keys by returning 0; the context is then unusable.
    if (blowfish_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data())) == 0) {
        return make_error("cipher key is a weak Blowfish key");
    }
    return ctx;
}

// The key schedule costs as much as enciphering a few kilobytes, and a rule file deciphers every
// line under the same key: keep the last schedule of each thread.
Result<blowfish_ctx> make_context(std::string_view key) {
    thread_local std::string cached_key;
    thread_local blowfish_ctx cached{};
    thread_local bool valid = false;
    // Each call returns a copy of the cached schedule, and a key that fails leaves the cache as it
    // was.
    if (valid && cached_key == key) return cached;
    auto built = build_context(key);
    if (!built) return built;
    cached = *built;
    cached_key = std::string(key);
    valid = true;
    return built;
}

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

Result<std::string> encipher_text(std::string_view text, std::string_view key) {
    auto ctx = make_context(key);
    if (!ctx) return make_error(ctx.error());
    // An empty text becomes one blank; for example, "abc" gets 5 blanks to fill one 8-byte block,
    // and "" is enciphered as a block of 8 blanks.
    std::string plain = text.empty() ? std::string(" ") : std::string(text);
    while (plain.size() % kBlock != 0) plain.push_back(' ');
    QByteArray out(static_cast<qsizetype>(plain.size()), '\0');
    blowfish_encrypt(&*ctx, plain.size(), reinterpret_cast<uint8_t*>(out.data()),
                     reinterpret_cast<const uint8_t*>(plain.data()));
    return out.toBase64().toStdString();
}

Result<std::string> decipher_bytes(std::string_view cipher, std::string_view key) {
    auto ctx = make_context(key);
    if (!ctx) return make_error(ctx.error());
    const auto decoded = decode_base64(cipher);
    if (!decoded) return make_error("cipher text is not Base64");
    const std::string& bytes = *decoded;
    // The decoded length must be a multiple of 8; for example, 12 bytes are rejected before any
    // decryption.
    if (bytes.size() % kBlock != 0) {
        return make_error("cipher text is not a whole number of 8-byte blocks");
    }
    std::string plain(static_cast<size_t>(bytes.size()), '\0');
    blowfish_decrypt(&*ctx, plain.size(), reinterpret_cast<uint8_t*>(plain.data()),
                     reinterpret_cast<const uint8_t*>(bytes.data()));
    while (!plain.empty() && is_white(plain.back())) plain.pop_back();
    return plain;
}

Result<std::string> decipher_text(std::string_view cipher, std::string_view key) {
    auto plain = decipher_bytes(cipher, key);
    if (!plain) return plain;
    // Tcl's utf-8 conversion never fails; keep malformed bytes as Qt maps them.
    std::string text = QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size())).toStdString();
    while (!text.empty() && is_white(text.back())) text.pop_back();
    return text;
}

} // namespace dovrel::rules
