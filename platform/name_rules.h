#pragma once
// The character rules shared by names that become file or unit names (services, IPC servers,
// autostart entries) and by texts that must stay on one line of a file.

#include <string_view>

namespace dovrel::platform {

// 1 to 64 characters of [A-Za-z0-9._-], not starting with ".".
inline bool is_plain_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

inline bool has_control_characters(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

} // namespace dovrel::platform
