#pragma once
// Which plugins a port enables, and which plugin files a folder offers.
//
// A port enables plugins in its settings page "z0apps": a dictionary from plugin name to a boolean.
// A plugin is the file "<name>.app" of the plugin folder (platform::plugins_folder).

#include "runtime/tcl_values.h"

#include <string>
#include <vector>

namespace dovrel::plugins {

inline constexpr const char* kSettingsPage = "z0apps";
inline constexpr const char* kFileSuffix = ".app";

struct PluginSelection {
    std::vector<std::string> names;  // the fields whose value is true, in the dictionary's order
    // A value that is no boolean ends the list at its field: that field and the error; else empty.
    std::string stopped_at;
    std::string error;
};

// The plugins that the port configuration's settings enable (none without a "z0apps" page).
PluginSelection enabled_plugins(const tcl::DictEntries& settings);

// <folder>/<name>.app
std::string plugin_file(const std::string& folder, const std::string& name);

// The names of the plugin files in folder ("<name>.app" with a valid name), sorted; none when the
// folder cannot be read.
std::vector<std::string> available_plugins(const std::string& folder);

} // namespace dovrel::plugins
