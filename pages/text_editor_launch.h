#pragma once
// Opens a text file for the user to edit: in $VISUAL, else $EDITOR (split at blanks into program and
// arguments, double quotes keeping blanks inside a word; never run by a shell, so nothing in it is
// expanded), else with the desktop's default application (xdg-open). A text-mode editor (vim, nano...)
// has no window of its own: it runs in a terminal window (x-terminal-emulator -e, else $TERMINAL -e),
// and without one the desktop's default application opens the file instead. Programs run detached.

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace dovrel::pages {

// Whether the program (a name or path, looked up on the environment's PATH and through its links,
// so that "editor" -> vim.basic counts) is a text-mode editor that needs a terminal.
bool is_terminal_editor(const QProcessEnvironment& environment, const QString& program);

// The command lines that may open the file, to be tried in this order: program first, the file last.
QList<QStringList> text_editor_commands(const QProcessEnvironment& environment, const QString& file);

// Starts the first command that can be started. The default application gets the file made (empty)
// when missing, as it chooses by the file's type; an editor makes it itself when the user saves.
// False when nothing could be started (and nothing was made).
bool open_in_text_editor(const QString& file);

} // namespace dovrel::pages
