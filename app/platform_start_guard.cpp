/*
 * Installs a Qt message handler for the life of a guard object: a fatal message prints one line
 * naming the platform and ends the process with exit code 1, other messages are kept. The
 * destructor puts the earlier handler back and replays the kept messages to it. The globals below
 * are shared by the handler and the guard, under one mutex.
 */
#include "app/platform_start_guard.h"

#include "runtime/log_text.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dovrel {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// One guard at a time: the application object is made once. Qt's threads of the start may say
// something too.
std::mutex g_mutex;
std::string g_platform;
std::vector<HeldMessage> g_held;
QtMessageHandler g_previous = nullptr;

// Runs on whichever thread Qt logs from, hence the lock around every use of the globals.
void hold_or_end(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard lock(g_mutex);
    if (type == QtFatalMsg) {
        print_error_output("dovrel: the Qt platform \"" + g_platform + "\" cannot start");
        ::_exit(1);
    }
    // The category is copied, because the message is replayed after this call returns.
    g_held.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

} // namespace

PlatformStartGuard::PlatformStartGuard(std::string platform) {
    g_platform = std::move(platform);
    g_previous = qInstallMessageHandler(hold_or_end);
}

PlatformStartGuard::~PlatformStartGuard() {
    // Restored before the replay, so messages logged meanwhile go straight to the earlier handler.
    qInstallMessageHandler(g_previous);
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(g_mutex);
        held = std::exchange(g_held, {});
    }
    for (const HeldMessage& message : held) {
        // The replayed context carries only the category; file, line and function are not kept.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        // With no earlier handler the held messages are dropped.
        if (g_previous) g_previous(message.type, context, message.text);
    }
}

} // namespace dovrel
