/*
 * Named constructors that fill only the fields each kind uses, leaving all others at the struct's
 * defaults: enabled, unchecked, and no icon, tooltip, accelerator or radio group.
 */
#include "widgets/menu_entry.h"

namespace gu {

MenuEntry MenuEntry::make_command(const QString& label, std::function<void()> command, const QString& tip) {
    MenuEntry e;
    e.kind = Kind::Command;
    e.label = label;
    e.command = std::move(command);
    e.tip = tip;
    return e;
}

MenuEntry MenuEntry::make_action(const QString& label, CommandAction* action, const QString& tip) {
    MenuEntry e;
    e.kind = Kind::Action;
    e.label = label;
    e.action = action;
    e.tip = tip;
    return e;
}

// No maker here builds a Radiobutton; such entries set kind and radio_group on the struct
// directly.
MenuEntry MenuEntry::make_check(const QString& label, std::function<void()> command, bool checked, const QString& tip) {
    MenuEntry e;
    e.kind = Kind::Checkbutton;
    e.label = label;
    e.command = std::move(command);
    e.checked = checked;
    e.tip = tip;
    return e;
}

// No tip is taken, as build_menu sets none on a cascade's action.
MenuEntry MenuEntry::make_submenu(const QString& label, QList<MenuEntry> entries) {
    MenuEntry e;
    e.kind = Kind::Submenu;
    e.label = label;
    e.submenu = std::move(entries);
    return e;
}

MenuEntry MenuEntry::make_dynamic(const QString& tag, Generator generator) {
    MenuEntry e;
    e.kind = Kind::Dynamic;
    e.tag = tag;
    e.generator = std::move(generator);
    return e;
}

// The label stays empty, so make_entry sets no text on the separator.
MenuEntry MenuEntry::make_separator() {
    MenuEntry e;
    e.kind = Kind::Separator;
    return e;
}

} // namespace gu
