#pragma once
// Reception of SMS forwarded as mail: polls the port's POP3 mailbox, runs each mail through the
// e-mail format definitions and hands the messages to the DB thread. Lives in the POP3 thread and
// does its mailbox work there with blocking calls.

#include "gateways/pop3/definitions_file.h"
#include "gateways/pop3/emf_interpreter.h"
#include "gateways/pop3/handed_on_store.h"
#include "gateways/pop3/pop3_client.h"
#include "gateways/pop3/pop3_settings.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QTimer;

namespace dovrel::pop3 {

// Hands one incoming message record to the DB thread (asynchronously).
using DeliverFn = std::function<void(IncomingRecord record)>;

struct Pop3ReceptionOptions {
    std::string definitions_path;
    Pop3ClientOptions client;
    std::size_t max_mail_bytes = 10 * 1024 * 1024;  // a larger mail stays in the mailbox
    // Where the ids of mails handed on are kept; empty: in memory only.
    std::string handed_on_path;
    EmfLimits limits;
    // Called before QUIT with the open session (tests drop the connection here).
    std::function<void(Pop3Client&)> before_quit;
};

// The options of the service process of a port (COM<port_number>) of the given kind.
Pop3ReceptionOptions reception_options(platform::RunAs run_as, int port_number);

class Pop3Reception : public QObject {
    Q_OBJECT
public:
    Pop3Reception(Pop3ReceptionOptions options, LogFn log, DeliverFn deliver, QObject* parent = nullptr);
    ~Pop3Reception() override;

    // Takes the settings page (nullopt: the port has none) and schedules a check at the next idle moment.
    void set_parameters(const std::optional<std::string>& page);
    // While held, mailbox sessions are left out and the mails stay where they are (no rule table has
    // loaded yet); released, a check follows at once.
    void hold(bool held);
    bool held() const { return m_held; }
    // One poll: reload the definitions when changed, check the mailbox, arm the next poll.
    void periodic_check();
    void load_pop3_definitions();
    // One mailbox session; nothing when not enabled or held.
    void checkmail();
    // Translates one mail and hands its messages on; an error leaves the mail in the mailbox.
    Status handle_message(const std::string& raw_mail);

    const Pop3Settings& settings() const { return m_settings; }
    bool poll_armed() const;

Q_SIGNALS:
    void check_done();

private:
    enum class Link { unknown, connected, connect_failed, login_failed };
    void note_link(Link state, const std::string& line);
    // Services the definitions' `after` events from this thread's event loop while any wait.
    void watch_tcl_events();
    void log(const std::string& text);

    Pop3ReceptionOptions m_options;
    LogFn m_log;
    DeliverFn m_deliver;
    Pop3Settings m_settings;
    platform::TrustedFile m_file;
    EmfInterpreter m_emf;
    QTimer* m_timer;
    QTimer* m_tcl_events;
    Link m_link = Link::unknown;
    HandedOnStore m_handed_on;
    bool m_held = false;
    bool m_hold_logged = false;  // said once per hold, not at every poll
};

} // namespace dovrel::pop3
