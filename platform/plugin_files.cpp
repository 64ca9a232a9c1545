/*
 * Lists a plugin folder. The folder must first pass check_trusted_folder; then the names ending in
 * the extension, in any case, are collected and sorted. Each candidate in turn goes through the
 * name rule, the duplicate check, stat and check_trusted_file, and the first check it fails
 * becomes its refusal reason. list_plugin_files keeps only the accepted files.
 */
#include "platform/plugin_files.h"

#include "platform/file_util.h"
#include "platform/trusted_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace dovrel::platform {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

} // namespace

bool is_plugin_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

Result<std::vector<PluginFile>> list_plugin_files(const std::string& folder) {
    auto listing = read_plugin_folder(folder);
    if (!listing) return make_error(listing.error());
    return std::move(listing->plugins);
}

Result<PluginFolderListing> read_plugin_folder(const std::string& folder) {
    if (auto trusted = check_trusted_folder(folder); !trusted) {
        return make_error("plugin folder " + folder + ": " + trusted.error());
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return make_error("plugin folder " + folder + " cannot be read");
    std::vector<std::string> file_names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file_name = entry->d_name;
        // "<=" also skips a file named just ".app", which has no base name at all.
        if (file_name.size() <= kPluginExtension.size()) continue;
        if (lower(file_name.substr(file_name.size() - kPluginExtension.size())) != kPluginExtension) continue;
        file_names.push_back(file_name);
    }
    ::closedir(dir);
    std::sort(file_names.begin(), file_names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = lower(a), lb = lower(b);
        // Ties between names that differ only in case are broken by byte order, so "B.app" comes
        // before "b.app" and the result does not depend on readdir's order.
        return la != lb ? la < lb : a < b;
    });
    PluginFolderListing listing;
    for (const std::string& file_name : file_names) {
        // The name is the base name in lower case: "Fax.APP" gives "fax", with path
        // "<folder>/Fax.APP".
        PluginFile plugin{lower(file_name.substr(0, file_name.size() - kPluginExtension.size())), folder + "/" + file_name};
        auto refuse = [&](std::string reason) { listing.refused.push_back({file_name, std::move(reason)}); };
        if (!is_plugin_name(plugin.name)) {
            refuse("its name may hold only letters, digits, \"_\" and \"-\"");
            continue;
        }
        // Only names already accepted count, so a later case variant is refused only when an
        // earlier one was accepted; if the earlier one failed its checks, the later one may still
        // be accepted.
        if (std::any_of(listing.plugins.begin(), listing.plugins.end(), [&](const PluginFile& p) { return p.name == plugin.name; })) {
            refuse("another file has the same name");
            continue;
        }
        struct stat info {};
        if (::stat(plugin.path.c_str(), &info) != 0) {
            refuse(errno_text(errno));
            continue;
        }
        if (auto trusted = check_trusted_file(info); !trusted) {
            refuse(trusted.error());
            continue;
        }
        listing.plugins.push_back(std::move(plugin));
    }
    return listing;
}

} // namespace dovrel::platform
