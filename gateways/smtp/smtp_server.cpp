#include "gateways/smtp/smtp_server.h"

#include "gateways/smtp/smtp_session.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace dovrel::smtp {

SmtpServer::SmtpServer(LogFn log, PushFn push, QObject* parent)
    : QObject(parent), m_log(log), m_delivery(std::move(log), std::move(push)),
      m_host_name(QHostInfo::localHostName().toStdString()) {
    if (m_host_name.empty()) {
        m_host_name = "localhost";
    }
}

SmtpServer::~SmtpServer() = default;

Status SmtpServer::setup(const tcl::DictEntries& settings_dictionary) {
    auto settings = settings_from_port(settings_dictionary);
    if (!settings) {
        return make_error(settings.error());
    }
    if (!settings->has_value() || !(*settings)->enable) {
        return ok_status();
    }
    return start(**settings);
}

Status SmtpServer::start(const SmtpSettings& settings) {
    stop();
    m_delivery.set_prefix(settings.prefix);
    m_limits = settings.limits;
    const QHostAddress address = settings.localonly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Any);
    auto* listener = new QTcpServer(this);
    if (!listener->listen(address, settings.port)) {
        std::string error = "Cannot listen on " + address.toString().toStdString() + " port " + std::to_string(settings.port) +
                             ": " + listener->errorString().toStdString();
        delete listener;
        return make_error(std::move(error));
    }
    m_listener = listener;
    connect(m_listener, &QTcpServer::newConnection, this, &SmtpServer::accept_connections);
    if (!settings.localonly) {
        m_log("SMTP-GATE", "Listening on all interfaces: anyone who can reach port " + std::to_string(server_port()) +
                               " can send SMS through this service");
    }
    return ok_status();
}

void SmtpServer::stop() {
    if (m_listener != nullptr) {
        m_listener->close();
        delete m_listener;
        m_listener = nullptr;
    }
}

bool SmtpServer::is_listening() const {
    return m_listener != nullptr && m_listener->isListening();
}

std::uint16_t SmtpServer::server_port() const {
    return is_listening() ? m_listener->serverPort() : 0;
}

int SmtpServer::session_count() const {
    return m_sessions;
}

void SmtpServer::accept_connections() {
    while (m_listener != nullptr && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        auto* session = new SmtpSession(socket, m_limits, m_host_name, m_delivery, this);
        ++m_sessions;
        connect(session, &SmtpSession::finished, this, [this] {
            --m_sessions;
            Q_EMIT session_finished();
        });
    }
}

} // namespace dovrel::smtp
