#include "plugins/plugin_selection.h"

#include "platform/name_rules.h"

#include <QDir>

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
        if (*enabled) selection.names.push_back(name);
    }
    return selection;
}

std::string plugin_file(const std::string& folder, const std::string& name) { return folder + "/" + name + kFileSuffix; }

std::vector<std::string> available_plugins(const std::string& folder) {
    std::vector<std::string> names;
    const QStringList files = QDir(QString::fromStdString(folder)).entryList({QString("*") + kFileSuffix}, QDir::Files | QDir::CaseSensitive);
    for (const QString& file : files) {
        std::string name = file.chopped(static_cast<int>(std::char_traits<char>::length(kFileSuffix))).toStdString();
        if (platform::is_plugin_name(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace dovrel::plugins
