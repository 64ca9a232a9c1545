#include "gateways/smtp/smtp_session.h"

#include <QTcpSocket>

namespace dovrel::smtp {

namespace {
// Bytes taken from the socket per call; the protocol engine bounds what it keeps.
constexpr qint64 read_chunk = 64 * 1024;
// A client that pipelines commands without reading the replies is not read further until it catches up,
// so neither Qt's read buffer nor our unsent replies grow without bound.
constexpr qint64 max_unsent_replies = 256 * 1024;
} // namespace

SmtpSession::SmtpSession(QTcpSocket* socket, const SmtpLimits& limits, const std::string& host_name,
                         SmtpBackend& backend, QObject* parent)
    : QObject(parent), m_socket(socket), m_protocol(limits, host_name, backend) {
    m_socket->setParent(this);
    m_socket->setReadBufferSize(read_chunk);
    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idle_timeout);
    connect(&m_idle, &QTimer::timeout, this, &SmtpSession::on_idle_timeout);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(limits.session_deadline);
    connect(&m_deadline, &QTimer::timeout, this, [this] { say_goodbye(m_protocol.deadline_reply()); });
    connect(m_socket, &QTcpSocket::readyRead, this, &SmtpSession::on_ready_read);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket->bytesToWrite() < max_unsent_replies) {
            on_ready_read();
        }
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_idle.stop();
        m_deadline.stop();
        Q_EMIT finished();
        deleteLater();
    });
    const std::string hello = m_protocol.greeting();
    m_socket->write(hello.data(), static_cast<qint64>(hello.size()));
    m_idle.start();
    m_deadline.start();
}

void SmtpSession::on_ready_read() {
    bool heard = false;
    while (!m_closing && m_socket->bytesAvailable() > 0 && m_socket->bytesToWrite() < max_unsent_replies) {
        QByteArray bytes = m_socket->read(read_chunk);
        heard = true;
        const std::string replies = m_protocol.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        m_socket->write(replies.data(), static_cast<qint64>(replies.size()));
        if (m_protocol.finished()) {
            close_after_replies();
        }
    }
    if (heard && !m_closing) {
        m_idle.start();
    }
}

void SmtpSession::on_idle_timeout() { say_goodbye(m_protocol.timeout_reply()); }

void SmtpSession::give_way() { say_goodbye(m_protocol.give_way_reply()); }

void SmtpSession::say_goodbye(const std::string& reply) {
    if (m_closing) return;
    m_socket->write(reply.data(), static_cast<qint64>(reply.size()));
    close_after_replies();
}

void SmtpSession::close_after_replies() {
    m_closing = true;
    m_idle.stop();
    m_deadline.stop();
    m_socket->disconnectFromHost();  // sends what is buffered first
}

} // namespace dovrel::smtp
