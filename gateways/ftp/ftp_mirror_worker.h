#pragma once
// One mirror as an object of the transfer thread: its requests run there, and each outcome comes
// back as a queued signal, so that the owner's thread never waits on the FTP server.

#include "gateways/ftp/ftp_mirror.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace dovrel::gateways {

class FtpMirrorWorker : public QObject {
    Q_OBJECT
public:
    explicit FtpMirrorWorker(FtpMirrorSettings settings);

    // Called from the owner's thread: ends the running request soon and drops later ones.
    void cancel() { m_cancelled = true; }

    // Run in the transfer thread (post them with QMetaObject::invokeMethod).
    void open();
    void step();

Q_SIGNALS:
    void opened(bool ok, const QString& error);
    void stepped(int outcome);  // an FtpMirror::Step

private:
    std::atomic<bool> m_cancelled{false};
    FtpMirror m_mirror;
};

} // namespace dovrel::gateways
