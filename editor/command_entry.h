#pragma once
// Menu entries and toolbar buttons: their own label and tip, either running a function or following
// a command object (same enabled state; activating the entry triggers the command).

#include <QAction>

#include <functional>

namespace dovrel::editor {

QAction* make_entry(QObject* owner, const QString& label, const QString& tip, std::function<void()> run);
QAction* follow_command(QObject* owner, QAction* command, const QString& label, const QString& tip);

} // namespace dovrel::editor
