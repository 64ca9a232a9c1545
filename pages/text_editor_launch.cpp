#include "pages/text_editor_launch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace dovrel::pages {

QStringList text_editor_command(const QProcessEnvironment& environment, const QString& file) {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        QStringList command = QProcess::splitCommand(environment.value(QString::fromLatin1(name)));
        if (!command.isEmpty()) {
            command << file;
            return command;
        }
    }
    return {QStringLiteral("xdg-open"), file};
}

bool open_in_text_editor(const QString& file) {
    if (!QFileInfo::exists(file)) {
        // Best effort: a folder or file we may not create is left to the editor to report.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile created(file);
        if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) created.close();
    }
    QStringList command = text_editor_command(QProcessEnvironment::systemEnvironment(), file);
    const QString program = command.takeFirst();
    return QProcess::startDetached(program, command);
}

} // namespace dovrel::pages
