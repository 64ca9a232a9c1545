#pragma once
// Opens a text file for the user to edit: in $VISUAL, else $EDITOR (split at blanks into program and
// arguments, double quotes keeping blanks inside a word; never run by a shell, so nothing in it is
// expanded), else with the desktop's default application (xdg-open). The program runs detached; a program that cannot be started is ignored.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace dovrel::pages {

// The command line that opens the file: program first, the file last.
QStringList text_editor_command(const QProcessEnvironment& environment, const QString& file);

// Makes the file (and its folder) when missing, so that the editor has something to open, then
// starts the command detached. False when nothing could be started.
bool open_in_text_editor(const QString& file);

} // namespace dovrel::pages
