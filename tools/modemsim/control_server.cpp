/*
 * Accepts local-socket clients and passes each complete line they send to SimControl::execute,
 * writing every result line back with its own newline. Sockets delete themselves when they
 * disconnect, and quit_requested is raised once the control has seen a quit command.
 */
#include "tools/modemsim/control_server.h"

#include "tools/modemsim/sim_control.h"

#include <QLocalSocket>

namespace dovrel::modemsim {

namespace {
constexpr qint64 max_command = 64 * 1024;
}

ControlServer::ControlServer(SimControl& control, QObject* parent) : QObject(parent), m_control(control) {
    connect(&m_server, &QLocalServer::newConnection, this, &ControlServer::on_connection);
}

bool ControlServer::listen(const QString& path, QString* error) {
    // Removing a stale socket file at this path lets listen succeed after an earlier run left one
    // behind.
    QLocalServer::removeServer(path);
    // UserAccessOption limits the socket to the user running the simulator.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

void ControlServer::on_connection() {
    // One newConnection signal may stand for several queued clients, so every pending one is
    // taken.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine(max_command).trimmed();
                if (line.isEmpty()) {
                    continue;
                }
                // The last reply line is always "OK" or "ERROR ...", so a client can read until it
                // sees one of them.
                for (const auto& reply : m_control.execute(line.toStdString())) {
                    socket->write(QByteArray::fromStdString(reply) + '\n');
                }
                socket->flush();
                // The flag is never cleared once set, so each later line emits the signal again.
                if (m_control.quit_requested()) {
                    Q_EMIT quit_requested();
                }
            }
            if (socket->bytesAvailable() > max_command) {
                socket->abort();  // no line end in sight: not a client of ours
            }
        });
    }
}

} // namespace dovrel::modemsim
