#pragma once
// The on-disk form of one registry key: its folder name and the file that holds its values.
// Pure functions, so that the format is tested without touching the disk.

#include "platform/registry.h"

#include <string>
#include <string_view>

namespace dovrel::platform {

// The largest values file we read (a key holds a few settings dictionaries).
inline constexpr size_t kMaxKeyFileSize = 16 * 1024 * 1024;

struct KeyFile {
    std::string name;  // the key's own name as first written
    RegistryValues values;
};

// Length-prefixed fields after a version line, so that any byte of a name or value survives.
std::string encode_key_file(const KeyFile& file);
Result<KeyFile> decode_key_file(std::string_view text);

// Case folding for names (Unicode, through Qt), the form in which names are compared.
std::string fold_name(std::string_view name);

// The folder name of a key name: its folded form with every byte outside [a-z0-9_-] (and a leading ".")
// written as %XX, so that no name can escape its parent or collide with our own dot files.
Result<std::string> key_folder_name(std::string_view key_name);
// The reverse of key_folder_name (the folded name), for folders that lack a values file.
std::string name_from_folder(std::string_view folder);

} // namespace dovrel::platform
