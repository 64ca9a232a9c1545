#pragma once
// One entry of a menu specification list (see menu_builder.h). Kinds: a plain command, check or
// radio entry, a separator, an entry that shows a command object, a cascade with its own list, and
// a dynamic group whose entries a generator supplies each time the menu opens.

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

class QActionGroup;

namespace gu {

class CommandAction;

struct MenuEntry {
    enum class Kind { Command, Checkbutton, Radiobutton, Separator, Action, Submenu, Dynamic };
    using Generator = std::function<QList<MenuEntry>()>;

    Kind kind = Kind::Command;
    QString label;                          // with the "&" rule
    QString tip;                            // status-bar tip (not kept for Submenu and Dynamic)
    QString tooltip;                        // shown over the entry; entries without one show none
    QString accel;                          // shortcut text shown at the right
    QIcon icon;
    bool enabled = true;
    bool checked = false;                   // Checkbutton, Radiobutton
    QActionGroup* radio_group = nullptr;    // Radiobutton
    std::function<void()> command;          // Command, Checkbutton, Radiobutton
    CommandAction* action = nullptr;        // Action
    QList<MenuEntry> submenu;               // Submenu
    QString tag;                            // Dynamic
    Generator generator;                    // Dynamic

    static MenuEntry make_command(const QString& label, std::function<void()> command, const QString& tip = {});
    static MenuEntry make_action(const QString& label, CommandAction* action, const QString& tip = {});
    static MenuEntry make_check(const QString& label, std::function<void()> command, bool checked,
                                const QString& tip = {});
    static MenuEntry make_submenu(const QString& label, QList<MenuEntry> entries);
    static MenuEntry make_dynamic(const QString& tag, Generator generator);
    static MenuEntry make_separator();
};

} // namespace gu
