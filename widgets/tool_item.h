#pragma once
// One item of a toolbar specification list (see toolbar.h): a separator, a button running a
// command, a button showing a command object, or any widget the caller makes.

#include <QIcon>
#include <QMargins>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace gu {

class CommandAction;

struct ToolItem {
    enum class Kind { Separator, Command, Action, Widget };

    Kind kind = Kind::Command;
    QString text;
    QIcon icon;
    std::function<void()> command;           // Command
    CommandAction* action = nullptr;         // Action
    std::function<QWidget*(QWidget*)> make;  // Widget: makes the widget with the given parent
    QString tip;                             // status-bar tip
    QString balloon;                         // tooltip text; none when empty
    std::optional<QMargins> margins;         // overrides the default space around the item

    static ToolItem make_separator();
    static ToolItem make_command(const QIcon& icon, const QString& text, std::function<void()> command,
                                 const QString& tip = {}, const QString& balloon = {});
    static ToolItem make_action(const QIcon& icon, const QString& text, CommandAction* action,
                                const QString& tip = {}, const QString& balloon = {});
    static ToolItem make_widget(std::function<QWidget*(QWidget*)> make, const QString& tip = {},
                                const QString& balloon = {});
};

} // namespace gu
