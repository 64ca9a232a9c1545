/*
 * Fills a ToolItem for each kind, leaving the fields that kind does not use at their defaults.
 * make_action reuses make_command for the shared fields, then switches the kind and stores the
 * command object, so its command stays empty.
 */
#include "widgets/tool_item.h"

namespace gu {

ToolItem ToolItem::make_separator() {
    ToolItem item;
    item.kind = Kind::Separator;
    return item;
}

ToolItem ToolItem::make_command(const QIcon& icon, const QString& text, std::function<void()> command,
                                const QString& tip, const QString& balloon) {
    ToolItem item;
    item.kind = Kind::Command;
    item.icon = icon;
    item.text = text;
    item.command = std::move(command);
    item.tip = tip;
    item.balloon = balloon;
    return item;
}

ToolItem ToolItem::make_action(const QIcon& icon, const QString& text, CommandAction* action, const QString& tip,
                               const QString& balloon) {
    // Passing nullptr leaves command empty, so a toolbar button for this item can only act through
    // the object.
    ToolItem item = make_command(icon, text, nullptr, tip, balloon);
    item.kind = Kind::Action;
    item.action = action;
    return item;
}

ToolItem ToolItem::make_widget(std::function<QWidget*(QWidget*)> make, const QString& tip, const QString& balloon) {
    ToolItem item;
    item.kind = Kind::Widget;
    item.make = std::move(make);
    item.tip = tip;
    item.balloon = balloon;
    return item;
}

} // namespace gu
