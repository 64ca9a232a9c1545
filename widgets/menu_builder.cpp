/*
 * Turns each specification entry into a QAction inserted into a QMenu or QMenuBar. build_menu
 * walks the list: it hands dynamic groups to DynamicMenuGroups with their insertion slot, recurses
 * for cascades and lets make_entry set up every other kind. An entry bound to a CommandAction is
 * enabled only while the object's state is "normal", through an observer registered under a key
 * made from the action's address. The menu is registered with TipWatcher before any entry is
 * added.
 */
#include "widgets/menu_builder.h"

#include "widgets/ampersand.h"
#include "widgets/command_action.h"
#include "widgets/dynamic_menu_groups.h"
#include "widgets/status_text.h"
#include "widgets/tip_watcher.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

namespace gu {

namespace {

// The label goes through shown_text and then qt_mnemonic_text; a shortcut text follows a tab, e.g.
// label "Open" with accel "Ctrl+O" ends in "\tCtrl+O".
QString entry_text(const MenuEntry& entry) {
    QString text = qt_mnemonic_text(shown_text(entry.label));
    if (!entry.accel.isEmpty()) text += u'\t' + entry.accel;
    return text;
}

// Any position outside the current actions, -1 included, leaves before null, so insertAction
// appends at the end.
void insert_at(QWidget* menu, QAction* action, int position) {
    const QList<QAction*> existing = menu->actions();
    QAction* before = (position >= 0 && position < existing.size()) ? existing[position] : nullptr;
    menu->insertAction(before, action);
}

// The action is a child of the menu, so it is deleted with it.
QAction* make_entry(QWidget* menu, const MenuEntry& entry) {
    auto* action = new QAction(menu);
    switch (entry.kind) {
    case MenuEntry::Kind::Separator:
        action->setSeparator(true);
        break;
    case MenuEntry::Kind::Checkbutton:
    case MenuEntry::Kind::Radiobutton:
        action->setCheckable(true);
        action->setChecked(entry.checked);
        // The group is optional; without one a radio entry toggles on its own like a check entry.
        if (entry.radio_group) entry.radio_group->addAction(action);
        break;
    default:
        break;
    }
    if (!entry.label.isEmpty()) action->setText(entry_text(entry));
    if (!entry.icon.isNull()) action->setIcon(entry.icon);
    action->setEnabled(entry.enabled);
    // The plain callback is used only when the entry is not an Action kind with a command object;
    // an Action entry with a null object falls back to it.
    if (entry.kind == MenuEntry::Kind::Action && entry.action) {
        CommandAction* command = entry.action;
        QObject::connect(action, &QAction::triggered, command, [command] { command->invoke(); });
        // The entry shows the object's state from creation and follows every later change.
        action->setEnabled(command->is_normal());
        // The address in hex makes the key different for each live QAction, so each entry
        // registers its own observer.
        const QString key = QStringLiteral("menu-entry-%1").arg(quintptr(action), 0, 16);
        command->attach(key, [action](const QString& state) { action->setEnabled(state == QLatin1String("normal")); },
                        action);
    } else if (entry.command) {
        QObject::connect(action, &QAction::triggered, action, [command = entry.command] { command(); });
    }
    set_tip(action, entry.tip);
    if (!entry.tooltip.isEmpty()) {
        action->setToolTip(shown_text(entry.tooltip));
        // A menu shows only the tooltips set on its entries, not their labels again.
        if (auto* m = qobject_cast<QMenu*>(menu)) m->setToolTipsVisible(true);
    }
    return action;
}

} // namespace

QList<QAction*> build_menu(QWidget* menu, const QList<MenuEntry>& entries, int position) {
    // Registered before any entry exists, so highlights of the entries made below reach the status
    // text.
    TipWatcher::instance().watch_menu(menu);
    QList<QAction*> made;
    for (const MenuEntry& entry : entries) {
        const int count = int(menu->actions().size());
        // For an empty menu the slot is 0, otherwise the end when appending or the given position;
        // e.g. 3 actions and position -1 give 3. It places dynamic groups and names cascades.
        const int at = count == 0 ? 0 : (position < 0 ? count : position);

        if (entry.kind == MenuEntry::Kind::Dynamic) {
            DynamicMenuGroups::of(menu)->add(entry.tag, entry.generator, at);
            continue;
        }
        QAction* action = nullptr;
        if (entry.kind == MenuEntry::Kind::Submenu) {
            // A cascade built again at the same slot deletes the earlier direct child of that name
            // first; deleting a null pointer does nothing.
            const QString name = QStringLiteral("sub%1").arg(at);
            delete menu->findChild<QMenu*>(name, Qt::FindDirectChildrenOnly);
            auto* submenu = new QMenu(menu);
            submenu->setObjectName(name);
            build_menu(submenu, entry.submenu);
            action = submenu->menuAction();
            action->setText(entry_text(entry));
            action->setEnabled(entry.enabled);
        } else {
            action = make_entry(menu, entry);
        }
        insert_at(menu, action, position < 0 ? -1 : position);
        made.push_back(action);
        // Moving on keeps later entries after earlier ones when inserting mid-menu; dynamic
        // entries skip this step through their continue.
        if (position >= 0) ++position;
    }
    return made;
}

void regenerate_dynamic_groups(QWidget* menu) { DynamicMenuGroups::of(menu)->regenerate(); }

} // namespace gu
