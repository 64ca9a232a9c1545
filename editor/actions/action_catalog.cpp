/*
 * Builds, once, the editor's list of action types by joining each type from rules::action_types()
 * with its icon and help topic, in that function's order, and answers lookups by code with a
 * linear search over the list. An unknown code gives a null pointer, a null icon or an empty name.
 */
#include "editor/actions/action_catalog.h"

#include "rules/action_types.h"
#include "widgets/icons.h"

#include <map>

namespace dovrel::editor {

const std::vector<ActionTypeEntry>& action_type_entries() {
    static const std::vector<ActionTypeEntry> entries = [] {
        // Every registered type code needs an entry here: at() throws std::out_of_range for one
        // that has none, on the first call.
        const std::map<std::string_view, std::pair<std::string_view, std::string_view>> extra{
            {"store", {"mailget16", "actionstore"}},    {"rcpt", {"mailreply16", "actionrcpt"}},
            {"sql", {"katabase-16", "actionsql"}},      {"exec", {"terminal-16", "actionexec"}},
            {"sendmail", {"mail16", "actionmail"}},     {"http", {"appbrowser16", "actionhttp"}},
            {"sop", {"find-16", "actiontweak"}},        {"delay", {"appdate16", "actionsleep"}},
            {"mark", {"navhome16", "actiongoto"}},      {"goto", {"navforward16", "actiongoto"}},
            {"expr", {"appcalc16", "actionexpr"}},
        };
        std::vector<ActionTypeEntry> list;
        for (const auto& type : rules::action_types()) {
            const auto& [icon, topic] = extra.at(type.code);
            list.push_back({type.code, type.display_name, icon, topic});
        }
        return list;
    }();
    return entries;
}

// The pointer refers into the static list, which is never changed after it is built.
const ActionTypeEntry* find_action_type_entry(std::string_view code) {
    for (const auto& entry : action_type_entries()) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

QIcon action_icon(std::string_view code) {
    const ActionTypeEntry* entry = find_action_type_entry(code);
    return entry ? gu::icon(QString::fromLatin1(entry->icon_name.data(), qsizetype(entry->icon_name.size()))) : QIcon();
}

QString display_name(std::string_view code) {
    const ActionTypeEntry* entry = find_action_type_entry(code);
    return entry ? QString::fromUtf8(entry->display_name.data(), qsizetype(entry->display_name.size())) : QString();
}

} // namespace dovrel::editor
