/*
 * Makes QActions owned by owner for menus and toolbars: make_entry runs a stored function when
 * triggered, while follow_command copies another action's enabled state now and on each of its
 * changed signals and passes its own trigger on to that action.
 */
#include "editor/command_entry.h"

namespace dovrel::editor {

QAction* make_entry(QObject* owner, const QString& label, const QString& tip, std::function<void()> run) {
    auto* entry = new QAction(label, owner);
    entry->setStatusTip(tip);
    QObject::connect(entry, &QAction::triggered, owner, [run = std::move(run)] { run(); });
    return entry;
}

QAction* follow_command(QObject* owner, QAction* command, const QString& label, const QString& tip) {
    auto* entry = new QAction(label, owner);
    entry->setStatusTip(tip);
    entry->setEnabled(command->isEnabled());
    QObject::connect(command, &QAction::changed, entry, [entry, command] { entry->setEnabled(command->isEnabled()); });
    QObject::connect(entry, &QAction::triggered, command, [command] { command->trigger(); });
    return entry;
}

} // namespace dovrel::editor
