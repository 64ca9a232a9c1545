/*
 * Keeps one hidden child object per menu that holds tagged generator groups. For a QMenu it
 * rebuilds every group on aboutToShow, in insertion order. The actions built last time are
 * deleted, and the generator's new entries are inserted at the group's position.
 */
#include "widgets/dynamic_menu_groups.h"

#include "widgets/menu_builder.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace gu {

namespace {
constexpr const char* groups_name = "gu_dynamic_groups";
}

DynamicMenuGroups::DynamicMenuGroups(QWidget* menu) : QObject(menu), m_menu(menu) {
    setObjectName(QString::fromLatin1(groups_name));
    if (auto* m = qobject_cast<QMenu*>(menu)) connect(m, &QMenu::aboutToShow, this, &DynamicMenuGroups::regenerate);
}

DynamicMenuGroups* DynamicMenuGroups::of(QWidget* menu) {
    auto* groups = menu->findChild<DynamicMenuGroups*>(QString::fromLatin1(groups_name), Qt::FindDirectChildrenOnly);
    return groups ? groups : new DynamicMenuGroups(menu);
}

void DynamicMenuGroups::add(const QString& tag, MenuEntry::Generator generator, int position) {
    for (auto& group : m_groups) {
        if (group.tag == tag) {
            group.generator = std::move(generator);
            group.position = position;
            return;
        }
    }
    m_groups.push_back(Group{tag, std::move(generator), position, {}});
}

void DynamicMenuGroups::regenerate() {
    int offset = 0;
    for (auto& group : m_groups) {
        const QList<MenuEntry> entries = group.generator();
        group.position += offset;
        const int old_count = int(group.last.size());
        for (const auto& entry : group.last) delete entry.data();  // the tips go with their entries
        const int count = int(m_menu->actions().size());
        // Example: a position of 7 in a menu of 5 actions is passed as -1, and a position of 2
        // stays 2.
        const int at = (count == 0 || group.position >= count) ? -1 : group.position;
        const QList<QAction*> made = build_menu(m_menu, entries, at);
        group.last.clear();
        for (QAction* a : made) group.last.push_back(a);
        // The shift is added to the stored position of each later group and kept. Example: a group
        // that went from 3 entries to 5 moves every later group down by 2.
        offset += int(made.size()) - old_count;
    }
}

} // namespace gu
