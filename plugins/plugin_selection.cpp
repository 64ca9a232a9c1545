/*
 * Picks the enabled plugins from the settings' plugins page, in the dictionary's order. A page
 * that is not a dictionary selects none, and a value that is not a boolean stops the list at its
 * field.
 */
#include "plugins/plugin_selection.h"

#include <algorithm>

namespace dovrel::plugins {

PluginSelection enabled_plugins(const tcl::DictEntries& settings) {
    PluginSelection selection;
    auto page = std::find_if(settings.begin(), settings.end(), [](const auto& entry) { return entry.first == kSettingsPage; });
    if (page == settings.end()) return selection;
    auto fields = tcl::split_dict(page->second);
    if (!fields) {
        selection.stopped_at = kSettingsPage;
        selection.error = fields.error();
        return selection;
    }
    for (const auto& [name, value] : *fields) {
        auto enabled = tcl::get_boolean(value);
        if (!enabled) {
            selection.stopped_at = name;
            selection.error = enabled.error();
            break;
        }
        // False values are skipped, and fields before a bad value stay selected.
        if (*enabled) selection.names.push_back(name);
    }
    return selection;
}

} // namespace dovrel::plugins
