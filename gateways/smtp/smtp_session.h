#pragma once
// One client connection of the SMTP server: feeds the socket's bytes to the protocol engine, writes
// its replies, and drops the client after QUIT, when it stays silent past the idle timeout, or when the
// session has run past its deadline.

#include "gateways/smtp/smtp_protocol.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace dovrel::smtp {

class SmtpSession : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the connected socket.
    SmtpSession(QTcpSocket* socket, const SmtpLimits& limits, const std::string& host_name, SmtpBackend& backend,
                QObject* parent = nullptr);

    // Ends the session to make room for another client: "421" and the connection closed.
    void give_way();

Q_SIGNALS:
    // The connection is closed; the session deletes itself later.
    void finished();

private:
    void on_ready_read();
    void on_idle_timeout();
    void say_goodbye(const std::string& reply);
    void close_after_replies();

    QTcpSocket* m_socket;
    SmtpProtocol m_protocol;
    QTimer m_idle;
    QTimer m_deadline;
    bool m_closing = false;
};

} // namespace dovrel::smtp
