/*
 * Builds and runs the command lines that open a file for editing. text_editor_commands reads
 * VISUAL, then EDITOR, from a given environment and splits the first non-blank one into words.
 * Using is_terminal_editor, it either keeps that command as it is or wraps it in terminal
 * commands. Every list it returns ends with xdg-open on the file. open_in_text_editor tries those
 * commands in order under the process's own environment, making an empty file only for the opener
 * and removing it again if that start fails.
 */
#include "pages/text_editor_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace dovrel::pages {

namespace {

// Editors that draw on a terminal, under the names their packages install.
const QStringList kTerminalEditors{
    QStringLiteral("vi"),     QStringLiteral("vim"),      QStringLiteral("vim.basic"), QStringLiteral("vim.tiny"),
    QStringLiteral("vim.nox"), QStringLiteral("nvim"),    QStringLiteral("nvi"),       QStringLiteral("view"),
    QStringLiteral("ex"),     QStringLiteral("nano"),     QStringLiteral("rnano"),     QStringLiteral("pico"),
    QStringLiteral("ed"),     QStringLiteral("red"),      QStringLiteral("joe"),       QStringLiteral("jstar"),
    QStringLiteral("jmacs"),  QStringLiteral("jpico"),    QStringLiteral("jed"),       QStringLiteral("micro"),
    QStringLiteral("mcedit"), QStringLiteral("ne"),       QStringLiteral("kak"),       QStringLiteral("hx"),
    QStringLiteral("helix"),  QStringLiteral("mg"),       QStringLiteral("zile"),      QStringLiteral("vis"),
    QStringLiteral("elvis"),  QStringLiteral("dte"),      QStringLiteral("tilde"),     QStringLiteral("emacs-nox")};

// Empty entries are dropped, so "a::b" gives two directories.
QStringList search_path(const QProcessEnvironment& environment) {
    return environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString default_application_opener() { return QStringLiteral("xdg-open"); }

} // namespace

bool is_terminal_editor(const QProcessEnvironment& environment, const QString& program) {
    // The name is checked first, so "vim" counts even when it is on no PATH.
    if (kTerminalEditors.contains(QFileInfo(program).fileName())) return true;
    // A program with a slash is taken as a path as given; only a bare name is looked up.
    const QString found = program.contains(QLatin1Char('/')) ? program
                                                              : QStandardPaths::findExecutable(program, search_path(environment));
    if (found.isEmpty()) return false;
    // canonicalFilePath follows links, so "editor" -> .../vim.basic is judged by "vim.basic". It
    // is "" for a file that doesn't exist.
    const QString target = QFileInfo(found).canonicalFilePath();
    return !target.isEmpty() && kTerminalEditors.contains(QFileInfo(target).fileName());
}

QList<QStringList> text_editor_commands(const QProcessEnvironment& environment, const QString& file) {
    QList<QStringList> commands;
    for (const char* name : {"VISUAL", "EDITOR"}) {
        QStringList editor = QProcess::splitCommand(environment.value(QString::fromLatin1(name)));
        // A blank value such as "  " splits into no words and falls through to EDITOR.
        if (editor.isEmpty()) continue;
        editor << file;
        if (!is_terminal_editor(environment, editor.front())) {
            commands << editor;
            // A windowed editor ends the search, so EDITOR is never read once VISUAL gives one.
            break;
        }
        QList<QStringList> terminals{{QStringLiteral("x-terminal-emulator")}};
        if (QStringList terminal = QProcess::splitCommand(environment.value(QStringLiteral("TERMINAL"))); !terminal.isEmpty()) {
            terminals << terminal;
        }
        // terminal is a copy, so appending "-e" and the editor leaves the terminals list
        // unchanged.
        for (QStringList terminal : terminals) commands << (terminal << QStringLiteral("-e") << editor);
        break;
    }
    commands << QStringList{default_application_opener(), file};
    return commands;
}

bool open_in_text_editor(const QString& file) {
    for (QStringList command : text_editor_commands(QProcessEnvironment::systemEnvironment(), file)) {
        const QString program = command.takeFirst();
        const bool by_type = program == default_application_opener();
        // The file is made only for the opener and only when it is missing; short-circuiting skips
        // mkpath and creation otherwise. NewOnly fails if the file appeared in the meantime.
        const bool made = by_type && !QFileInfo::exists(file) && QDir().mkpath(QFileInfo(file).absolutePath()) && [&] {
            QFile created(file);
            return created.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        }();
        if (QProcess::startDetached(program, command)) return true;
        // Only a file this loop made is removed, so an existing file is never deleted.
        if (made) QFile::remove(file);
    }
    return false;
}

} // namespace dovrel::pages
