/*
 * Converts one registry key between its in-memory form and the bytes of its values file, and maps
 * key names to safe folder names. encode_key_file writes the header line, then the key's name,
 * then each value's name and data, every field as a decimal length, a colon, the raw bytes and a
 * newline. decode_key_file walks the same layout with take_field, which moves a shared position
 * forward and rejects any field that is malformed or cut short. fold_name gives the case-folded
 * form used to compare names, and key_folder_name escapes that form byte by byte; name_from_folder
 * undoes the escaping but not the folding.
 */
#include "platform/registry_file.h"

#include "runtime/ascii_text.h"

#include <QString>

#include <charconv>

namespace dovrel::platform {

namespace {

constexpr std::string_view kHeader = "dovrel-registry-key 1\n";

void append_field(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += '\n';
}

// Reads "<length>:<bytes>\n" at pos.
Result<std::string> take_field(std::string_view text, size_t& pos) {
    const size_t colon = text.find(':', pos);
    // Accepts at most ten length digits before the colon, and at least one.
    if (colon == std::string_view::npos || colon == pos || colon - pos > 10) {
        return make_error("bad field length");
    }
    size_t length = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + colon, length);
    // The length must be plain digits filling the whole gap up to the colon.
    if (ec != std::errc() || end != text.data() + colon) return make_error("bad field length");
    const size_t start = colon + 1;
    // The first test rules out overflow before start + length is computed; the second leaves room
    // for the closing newline. Example: "3:abc\n" at pos 0 gives colon 1, start 2, and text[5] is
    // '\n', so pos becomes 6.
    if (length > text.size() - start || start + length >= text.size() || text[start + length] != '\n') {
        return make_error("truncated field");
    }
    pos = start + length + 1;
    return std::string(text.substr(start, length));
}

bool plain_folder_char(char c, bool first) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c == '_' || c == '-') return true;
    return c == '.' && !first;
}

} // namespace

std::string encode_key_file(const KeyFile& file) {
    std::string out(kHeader);
    append_field(out, file.name);
    for (const auto& [name, value] : file.values) {
        append_field(out, name);
        append_field(out, value);
    }
    return out;
}

Result<KeyFile> decode_key_file(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader) return make_error("not a registry key file");
    size_t pos = kHeader.size();
    auto name = take_field(text, pos);
    if (!name.ok()) return make_error("registry key file: " + name.error());
    KeyFile file{std::move(name).value(), {}};
    // Fields after the key name must come in name/value pairs, so a name without a value fails.
    // Duplicate names are kept as they appear.
    while (pos < text.size()) {
        auto value_name = take_field(text, pos);
        if (!value_name.ok()) return make_error("registry key file: " + value_name.error());
        auto value = take_field(text, pos);
        if (!value.ok()) return make_error("registry key file: " + value.error());
        file.values.emplace_back(std::move(value_name).value(), std::move(value).value());
    }
    return file;
}

std::string fold_name(std::string_view name) {
    // Goes through QString so that folding covers Unicode, not only ASCII; the result is UTF-8
    // again.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded().toStdString();
}

Result<std::string> key_folder_name(std::string_view key_name) {
    if (key_name.empty()) return make_error("empty key name");
    // The escaping works on the folded bytes, so uppercase never reaches plain_folder_char.
    // Example: ".Cfg" folds to ".cfg" and becomes "%2Ecfg", and "COM1" becomes "com1". Each byte
    // of a non-ASCII character is escaped on its own.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    bool first = true;
    for (const char c : fold_name(key_name)) {
        if (plain_folder_char(c, first)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        first = false;
    }
    // The limit applies to the escaped form, where every escaped byte takes three characters.
    if (out.size() > 255) return make_error("key name too long");
    return out;
}

std::string name_from_folder(std::string_view folder) {
    std::string out;
    for (size_t i = 0; i < folder.size(); ++i) {
        // A '%' that is not followed by two hex digits is kept as it is.
        if (folder[i] == '%' && i + 2 < folder.size() && hex_value(folder[i + 1]) >= 0 &&
            hex_value(folder[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(folder[i + 1]) * 16 + hex_value(folder[i + 2]));
            i += 2;
        } else {
            out += folder[i];
        }
    }
    return out;
}

} // namespace dovrel::platform
