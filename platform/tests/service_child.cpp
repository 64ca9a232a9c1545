// Test helper: a minimal service process. It appends what happens to the file named by its first
// argument: "started", "reread" for each SIGHUP, "stopped" on SIGTERM (then it ends, exit code 0).
// With a second argument, it starts a waited and a detached program once its handlers stand; each
// appends the line "<way> SigBlk: <its blocked signals>" to that file.
#include "platform/child_program.h"
#include "platform/detached_program.h"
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
    if (argc > 2) {
        const std::string masks = argv[2];
        const auto script = [&masks](const char* way) {
            return std::string("printf '") + way + " %s\\n' \"$(grep SigBlk /proc/self/status)\" >> '" + masks + "'";
        };
        auto waited = dovrel::platform::ChildProgram::start("/bin/sh", {"-c", script("waited")}, 4096);
        if (!waited || !waited->wait_for_end(30000)) return 4;
        if (!dovrel::platform::start_detached_program("/bin/sh", {"-c", script("detached")})) return 5;
    }
    note(log, "started");
    (void)dovrel::platform::notify_ready();
    return app.exec();
}
