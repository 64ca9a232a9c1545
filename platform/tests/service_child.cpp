// Test helper: a minimal service process. It appends what happens to the file named by its first
// argument: "started", "reread" for each SIGHUP, "stopped" on SIGTERM (then it ends, exit code 0).
#include "platform/service_signals.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

void note(const char* path, const char* line) {
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append)) {
        file.write(line);
        file.write("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    const char* log = argv[1];
    dovrel::platform::ServiceSignals signals_;
    if (!signals_.install().ok()) return 3;
    QObject::connect(&signals_, &dovrel::platform::ServiceSignals::reread_requested, [log] { note(log, "reread"); });
    QObject::connect(&signals_, &dovrel::platform::ServiceSignals::stop_requested, [log, &app] {
        (void)dovrel::platform::notify_stopping();
        note(log, "stopped");
        app.quit();
    });
    note(log, "started");
    (void)dovrel::platform::notify_ready();
    return app.exec();
}
