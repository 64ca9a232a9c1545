#include "editor/actions/action_catalog.h"

#include "rules/action_types.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace dovrel::editor {

const std::vector<ActionTypeEntry>& action_type_entries() {
    static const std::vector<ActionTypeEntry> entries = [] {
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

const ActionTypeEntry* find_action_type_entry(std::string_view code) {
    for (const auto& entry : action_type_entries()) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

namespace {

// Our own small pictures: a rounded tile in the type's colour with its sign.
QIcon draw_icon(std::string_view code) {
    static const std::map<std::string_view, std::pair<const char*, QString>> look{
        {"store", {"#3a7bd5", QString::fromUtf8("\u2193")}}, {"rcpt", {"#2e9d5b", QString::fromUtf8("\u21a9")}},
        {"sql", {"#8a5a2b", "DB"}},                          {"exec", {"#333333", ">_"}},
        {"sendmail", {"#c0392b", "@"}},                      {"http", {"#1f6fb2", "www"}},
        {"sop", {"#7d3c98", "ab"}},                          {"delay", {"#d68910", "z"}},
        {"mark", {"#117a65", "#"}},                          {"goto", {"#117a65", QString::fromUtf8("\u2192")}},
        {"expr", {"#566573", ":="}},
    };
    auto it = look.find(code);
    if (it == look.end()) return {};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(it->second.first));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(it->second.second.size() > 2 ? 6 : 9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, it->second.second);
    return QIcon(pixmap);
}

} // namespace

QIcon action_icon(std::string_view code) {
    static std::map<std::string, QIcon, std::less<>> cache;
    auto it = cache.find(code);
    if (it == cache.end()) it = cache.emplace(std::string(code), draw_icon(code)).first;
    return it->second;
}

QString display_name(std::string_view code) {
    const ActionTypeEntry* entry = find_action_type_entry(code);
    return entry ? QString::fromUtf8(entry->display_name.data(), qsizetype(entry->display_name.size())) : QString();
}

} // namespace dovrel::editor
