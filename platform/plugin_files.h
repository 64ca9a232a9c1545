#pragma once
// The plugin files "<name>.app" of a plugin folder (platform::plugins_folder): which names a port may
// enable, and the file each name stands for. A plugin runs with the service's rights, so the folder
// and every file must pass check_trusted_folder / check_trusted_file, and a name is its file's base
// name in lower case made of a-z, 0-9, "_" and "-" only.

#include "runtime/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::platform {

inline constexpr std::string_view kPluginExtension = ".app";

struct PluginFile {
    std::string name;  // the base name in lower case: the field of the Plugins settings page
    std::string path;  // the file itself
};

// A file of the folder that looks like a plugin but may not run, and why, for the settings page.
struct RefusedPluginFile {
    std::string file_name;
    std::string reason;
};

struct PluginFolderListing {
    std::vector<PluginFile> plugins;
    std::vector<RefusedPluginFile> refused;  // in the same order
};

// A name made of a-z, 0-9, "_" and "-" (at least one character).
bool is_plugin_name(std::string_view name);

// The acceptable plugin files of the folder, sorted by file name without regard to case; of two
// files whose names differ only in case the first wins. Files that fail the checks are left out.
// An error when the folder is missing or itself not trusted.
Result<std::vector<PluginFile>> list_plugin_files(const std::string& folder);
// The same, with the files that fail the checks and the reason of each.
Result<PluginFolderListing> read_plugin_folder(const std::string& folder);

} // namespace dovrel::platform
