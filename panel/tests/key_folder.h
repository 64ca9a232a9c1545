#pragma once
// Where the registry stand-in keeps a key, for tests that put something in the registry's way.

#include "platform/registry.h"
#include "platform/registry_file.h"

#include <filesystem>
#include <string>

namespace dovrel::panel::fakes {

// The folder of a key of the user's hive, whether or not it exists.
inline std::filesystem::path user_key_folder(const platform::Registry& registry, const std::string& key) {
    std::filesystem::path folder = registry.roots().current_user;
    std::string rest = key;
    while (!rest.empty()) {
        const auto cut = rest.find('\\');
        folder /= platform::key_folder_name(rest.substr(0, cut)).value();
        rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    }
    return folder;
}

} // namespace dovrel::panel::fakes
