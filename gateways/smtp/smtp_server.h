#pragma once
// The mail-to-SMS server of a port: listens for SMTP clients and turns each accepted mail into one
// outgoing SMS per recipient through the injected push function. Lives in the thread that creates it
// (the DB thread) and runs on that thread's event loop.
//
// Use from the thread that owns the port's rules, on every (re)configuration:
//     server.stop();                                   // first: closes the listening socket
//     if (auto started = server.setup(settings_dictionary); !started)
//         log("SMTP-GATE", started.error());           // the service goes on without the server
// and server.stop() alone for the shutdown configuration. Sessions in progress finish on their own.

#include "gateways/smtp/sms_delivery.h"
#include "gateways/smtp/smtp_settings.h"
#include "runtime/log_sink.h"
#include "runtime/repeated_line_filter.h"
#include "runtime/tcl_values.h"

#include <QObject>

#include <QElapsedTimer>

#include <cstdint>
#include <list>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace dovrel::smtp {

class SmtpSession;

class SmtpServer : public QObject {
    Q_OBJECT
public:
    // backlog: the whole outgoing queue's length, which the server keeps below its limit (none: only
    // the messages it queued itself count).
    SmtpServer(LogFn log, PushFn push, BacklogFn backlog = {}, QObject* parent = nullptr);
    ~SmtpServer() override;

    // Starts the server when the port's settings dictionary (page key -> page dictionary) holds the
    // "E-mail to SMS" page with enable true; otherwise does nothing. Errors: a broken page value,
    // a port that cannot be bound.
    Status setup(const tcl::DictEntries& settings_dictionary);
    // Starts listening with these settings (enable is not looked at), stopping a previous listener first.
    Status start(const SmtpSettings& settings);
    // Closes the listening socket; sessions in progress go on until their client leaves.
    void stop();

    bool is_listening() const;
    // The bound port (the chosen one when the settings asked for port 0); 0 when not listening.
    std::uint16_t server_port() const;
    // Open client sessions.
    int session_count() const;
    // The confirmation of a message queued from mail (its request carries the "smtp" target), with its text.
    void message_done(std::string_view text) { m_delivery.message_done(text); }

Q_SIGNALS:
    // A client session has ended (tests wait on it).
    void session_finished();

private:
    void accept_connections();
    void on_accept_error();
    void turn_away(QTcpSocket* socket);
    // Whether a new client from address may start a session, after the session that gives way to it
    // (when the address's share or every session is taken) has been told to go.
    bool make_room_for(const QString& address);

    struct OpenSession {
        SmtpSession* session;
        QString address;
        QElapsedTimer age;
    };

    LogFn m_log;
    SmsDelivery m_delivery;
    SmtpLimits m_limits;
    std::string m_host_name;
    QTcpServer* m_listener = nullptr;
    int m_sessions = 0;
    std::list<OpenSession> m_open;  // oldest first; a session that gave way stays until its socket closes
    RepeatedLineFilter m_error_filter;
};

} // namespace dovrel::smtp
