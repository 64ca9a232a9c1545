#include "testsupport/thread_stacks.h"

#include <QProcess>
#include <QStandardPaths>

namespace dovrel::test {

std::string thread_stacks(qint64 pid) {
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty()) return "(no gdb on this machine: no stacks)\n";
    if (pid <= 0) return "(no process: no stacks)\n";
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(gdb, {"-batch", "-nx", "-p", QString::number(pid), "-ex", "thread apply all bt 30"});
    // The process is stopped while gdb reads it; a slow machine needs a while for the symbols.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(2000);
        return "(gdb did not finish within 60 s)\n";
    }
    return process.readAll().toStdString();
}

} // namespace dovrel::test
