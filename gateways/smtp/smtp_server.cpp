/*
 * Owns one port's listening socket and its open SMTP sessions, all of which share one SmsDelivery
 * and its count of waiting SMS parts. accept_connections takes each pending client and, through
 * make_room_for, either opens a session for it, possibly after an older session is told to give
 * way, or turns it away with a 421 reply. m_open and m_sessions are kept in step: a session leaves
 * both when it finishes or when it gives way.
 */
#include "gateways/smtp/smtp_server.h"

#include "gateways/smtp/smtp_session.h"

#include <QHostInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// After a failed accept (out of descriptors), the listener rests this long before it tries again.
constexpr int kAcceptRetryMs = 1000;
} // namespace

namespace dovrel::smtp {

SmtpServer::SmtpServer(LogFn log, PushFn push, BacklogFn backlog, QObject* parent)
    : QObject(parent), m_log(log), m_delivery(std::move(log), std::move(push), std::move(backlog)),
      m_host_name(QHostInfo::localHostName().toStdString()) {
    // The host name appears in every 220 and 421 reply, so an empty one is replaced.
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
    // A missing page or enable false is no error; nothing is started.
    if (!settings->has_value() || !(*settings)->enable) {
        return ok_status();
    }
    return start(**settings);
}

Status SmtpServer::start(const SmtpSettings& settings) {
    // Stopping first ensures no earlier listener stays open beside the new one.
    stop();
    m_delivery.set_prefix(settings.prefix);
    m_limits = settings.limits;
    m_delivery.set_max_waiting(settings.limits.max_waiting_messages);
    const QHostAddress address = settings.localonly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Any);
    auto* listener = new QTcpServer(this);
    if (!listener->listen(address, settings.port)) {
        std::string error = "Cannot listen on " + address.toString().toStdString() + " port " + std::to_string(settings.port) +
                             ": " + listener->errorString().toStdString();
        // The listener is deleted on failure, so m_listener stays null and is_listening stays
        // false.
        delete listener;
        return make_error(std::move(error));
    }
    m_listener = listener;
    connect(m_listener, &QTcpServer::newConnection, this, &SmtpServer::accept_connections);
    connect(m_listener, &QTcpServer::acceptError, this, &SmtpServer::on_accept_error);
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
        const QString address = socket->peerAddress().toString();
        // The address is the peer's IP as text, so all connections from one host share one quota.
        if (!make_room_for(address)) {
            turn_away(socket);
            continue;
        }
        auto* session = new SmtpSession(socket, m_limits, m_host_name, m_delivery, this);
        ++m_sessions;
        m_open.push_back(OpenSession{session, address, {}});
        m_open.back().age.start();
        // Removes its own entry when the session ends; a session that gave way has this connection
        // replaced, since it has already left the list.
        connect(session, &SmtpSession::finished, this, [this, session] {
            --m_sessions;
            m_open.remove_if([session](const OpenSession& open) { return open.session == session; });
            Q_EMIT session_finished();
        });
    }
}

bool SmtpServer::make_room_for(const QString& address) {
    int from_address = 0;
    for (const OpenSession& open : m_open) from_address += open.address == address ? 1 : 0;
    // Example with 2 per address and 10 in all: a third client from one address needs one of that
    // address's sessions to yield, and an 11th client from a new address needs the oldest session
    // of all to yield.
    const bool share_taken = from_address >= m_limits.max_sessions_per_address;
    if (!share_taken && m_sessions < m_limits.max_sessions) return true;
    // The oldest session of the address whose share is taken, else the oldest of all.
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (share_taken && it->address != address) continue;
        // The list is oldest first, so if the first candidate has not run for yield_after, no
        // later one has either, and the newcomer is refused.
        if (it->age.elapsed() < m_limits.yield_after.count()) return false;
        SmtpSession* session = it->session;
        // Gone from the list at once: its slot is the newcomer's while its socket closes.
        m_open.erase(it);
        --m_sessions;
        // Its finished signal now only re-emits session_finished, so the session is not counted
        // off or removed a second time.
        disconnect(session, &SmtpSession::finished, this, nullptr);
        connect(session, &SmtpSession::finished, this, &SmtpServer::session_finished);
        session->give_way();
        return true;
    }
    return false;
}

} // namespace dovrel::smtp

namespace dovrel::smtp {

void SmtpServer::turn_away(QTcpSocket* socket) {
    // Answered at once and let go, so an idle crowd holds no more than the sessions' descriptors.
    const std::string busy = "421 " + m_host_name + " Too many connections, try again later\r\n";
    // The server becomes the socket's parent, so it is freed with the server if the client never
    // disconnects, and is deleted once the client does.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(busy.data(), static_cast<qint64>(busy.size()));
    socket->disconnectFromHost();
}

void SmtpServer::on_accept_error() {
    if (m_listener == nullptr) {
        return;
    }
    for (const std::string& line : m_error_filter.filter("Error accepting connection: " + m_listener->errorString().toStdString())) {
        m_log("SMTP-GATE", line);
    }
    // Qt pauses the listener after such an error; it is resumed after a rest instead of spinning.
    QPointer<QTcpServer> listener = m_listener;
    QTimer::singleShot(kAcceptRetryMs, this, [listener] {
        if (listener) listener->resumeAccepting();
    });
}

} // namespace dovrel::smtp
