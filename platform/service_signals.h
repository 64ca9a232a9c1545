#pragma once
// The service side of the service manager: a service process learns "stop" (SIGTERM) and
// "re-read your configuration" (SIGHUP, the user control code 128) as Qt signals of its event loop,
// and tells systemd when it is ready or stopping.

#include "runtime/result.h"

#include <QObject>

#include <string_view>

class QSocketNotifier;

namespace dovrel::platform {

class ServiceSignals : public QObject {
    Q_OBJECT
public:
    explicit ServiceSignals(QObject* parent = nullptr);
    // Puts the default actions of SIGTERM and SIGHUP back.
    ~ServiceSignals() override;

    // Catches SIGTERM and SIGHUP from now on (one object per process), then lets through those that
    // were held meanwhile. The handler only writes to a pipe; the signals below are emitted from the
    // event loop.
    Status install();

Q_SIGNALS:
    void stop_requested();
    void reread_requested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

// Sends a state ("READY=1", "STOPPING=1", "STATUS=...") to systemd's notification socket when
// NOTIFY_SOCKET is set (a path, or "@name" for an abstract socket); without it nothing happens.
Status notify_service_manager(std::string_view state);
inline Status notify_ready() { return notify_service_manager("READY=1"); }
inline Status notify_stopping() { return notify_service_manager("STOPPING=1"); }

} // namespace dovrel::platform
