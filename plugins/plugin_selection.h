#pragma once
// Which plugins a port enables: its Plugins settings page is a dictionary from plugin name to a
// boolean. The files the names stand for: platform/plugin_files.h.

#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <string>
#include <vector>

namespace dovrel::plugins {

inline constexpr std::string_view kSettingsPage = settings::plugins::kPage;

struct PluginSelection {
    std::vector<std::string> names;  // the fields whose value is true, in the dictionary's order
    // A value that is no boolean ends the list at its field: that field and the error; else empty.
    std::string stopped_at;
    std::string error;
};

// The plugins that the port configuration's settings enable (none without a Plugins page).
PluginSelection enabled_plugins(const tcl::DictEntries& settings);

} // namespace dovrel::plugins
