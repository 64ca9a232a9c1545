/*
 * Drives the mailbox polling. A single-shot timer runs periodic_check, which reloads the
 * definitions file when it has changed, runs one session in checkmail and rearms itself after the
 * configured interval; set_parameters and releasing a hold start it at once. checkmail opens a
 * fresh Pop3Client and passes each listed mail to handle_message, which builds the mail's
 * variables, has m_emf translate them and delivers one record per message. A mail is deleted only
 * after that succeeds. m_handed_on keeps the unique ids of mails already handed on, and a second
 * timer services the interpreter's pending events every 50 ms while any remain.
 */
#include "gateways/pop3/pop3_reception.h"

#include "runtime/text.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <set>

namespace dovrel::pop3 {

namespace {

constexpr const char* topic = "POP3";

IncomingRecord make_record(const std::string& text, const std::string& peer, const std::string& timestamp,
                           const std::string& smsc) {
    // The name of the accepting gate fills the smsc field.
    return IncomingRecord({{"text", text}, {"peer", peer}, {"timestamp", timestamp}, {"smsc", smsc}});
}

} // namespace

Pop3ReceptionOptions reception_options(platform::RunAs run_as, int port_number) {
    Pop3ReceptionOptions options;
    options.definitions_path = definitions_path(run_as);
    // The path is tied to the port's spool base, so each port keeps its own list of handed-on ids.
    options.handed_on_path = platform::port_paths(run_as, port_number).spool_base + ".pop3uidl";
    return options;
}

Pop3Reception::Pop3Reception(Pop3ReceptionOptions options, LogFn log, DeliverFn deliver, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_log(std::move(log)),
      m_deliver(std::move(deliver)),
      m_file(m_options.definitions_path),
      m_emf(m_log, m_options.limits),
      m_timer(new QTimer(this)),
      m_tcl_events(new QTimer(this)),
      m_handed_on(m_options.handed_on_path) {
    // Single shot: periodic_check rearms the timer itself, so a slow session delays the next poll
    // instead of letting polls pile up.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Pop3Reception::periodic_check);
    m_tcl_events->setInterval(50);
    // The timer stops itself once the interpreter has no events left; watch_tcl_events starts it
    // again when new events appear.
    connect(m_tcl_events, &QTimer::timeout, this, [this] {
        if (auto status = m_emf.service_events(); !status) this->log("E-mail format definitions failed: " + status.error());
        if (!m_emf.has_pending_events()) m_tcl_events->stop();
    });
}

void Pop3Reception::watch_tcl_events() {
    if (!m_tcl_events->isActive() && m_emf.has_pending_events()) m_tcl_events->start();
}

Pop3Reception::~Pop3Reception() = default;

bool Pop3Reception::poll_armed() const { return m_timer->isActive(); }

void Pop3Reception::log(const std::string& text) {
    if (m_log) m_log(topic, text);
}

void Pop3Reception::set_parameters(const std::optional<std::string>& page) {
    Pop3Settings settings = read_pop3_settings(page);
    if (!settings.warning.empty()) log(settings.warning);
    // Any changed field, the warning included, resets the link state, so the first failure under
    // new settings is logged even when the old settings failed the same way.
    if (!(settings == m_settings)) m_link = Link::unknown;  // new settings: report their first failure again
    m_settings = std::move(settings);
    // With zero delay the check runs when this thread's event loop is next free, not inside this
    // call.
    m_timer->start(0);
}

void Pop3Reception::hold(bool held) {
    // Setting the same state again changes nothing, so the hold notice is not logged a second
    // time.
    if (m_held == held) return;
    m_held = held;
    m_hold_logged = false;
    if (!held) m_timer->start(0);
}

void Pop3Reception::periodic_check() {
    // Stopped first, so that a direct call and a pending timeout do not leave two polls scheduled.
    m_timer->stop();  // one chain of polls
    load_pop3_definitions();
    checkmail();
    // Seconds become milliseconds, capped at INT_MAX because QTimer takes an int: 300 gives
    // 300000, while 3000000 would give 3e9 and is clamped to 2147483647.
    const long long ms = std::min<long long>(static_cast<long long>(m_settings.interval) * 1000, INT_MAX);
    m_timer->start(static_cast<int>(ms));
    Q_EMIT check_done();
}

void Pop3Reception::load_pop3_definitions() {
    auto text = m_file.read_if_changed();
    // An unchanged file gives a result that holds no text; it is then neither reloaded nor logged.
    if (text && !*text) return;
    log("(Re)loading e-mail format definitions: " + m_file.path());
    if (!text) {
        log("E-mail format definitions not loaded: " + text.error());
        return;
    }
    // A failing rebuild is only logged. The interpreter keeps the gates it defined before the
    // error.
    if (auto status = m_emf.rebuild(**text); !status) {
        log("Error in e-mail format definitions: " + status.error());
    }
    // Loading may have scheduled `after` events, and these need the event timer to run.
    watch_tcl_events();
}

void Pop3Reception::note_link(Link state, const std::string& line) {
    // Only changes of state are logged, so a mailbox that stays unreachable is reported once, not
    // at every poll.
    if (state == m_link) return;
    m_link = state;
    if (!line.empty()) log(line);
}

void Pop3Reception::checkmail() {
    if (!m_settings.enable) return;
    // While held, no session is opened and the mails stay in the mailbox; the notice appears once
    // per hold.
    if (m_held) {
        if (!m_hold_logged) log("Mails stay in the mailbox until a rule file loads");
        m_hold_logged = true;
        return;
    }
    const Pop3Settings& s = m_settings;
    const std::string where = s.host + ":" + s.port;
    // Each session gets a new client, whose destructor drops any connection that is still open.
    Pop3Client client(m_options.client);
    if (auto status = client.connect_to(s.host, s.port, s.tls); !status) {
        note_link(Link::connect_failed, "Cannot connect to " + where + ": " + status.error());
        return;
    }
    if (auto status = client.login(s.username, s.password); !status) {
        note_link(Link::login_failed, "Login failed for " + s.username + " @ " + where + ": " + status.error());
        (void)client.quit();
        return;
    }
    // Connected resets the link state without writing a log line, so a later failure is reported
    // again.
    note_link(Link::connected, "");
    log("Connected to " + s.username + " @ " + where);

    // The store is told which mailbox this session uses, in the form user@host:port.
    m_handed_on.use_mailbox(s.username + "@" + where);
    // If LIST fails, nothing is fetched, and the session still ends with QUIT below.
    if (auto listing = client.list(); listing) {
        auto ids = client.uidl();
        // With a UIDL answer, ids that are no longer in the mailbox are dropped from the store.
        // Without one, mails have no id and are neither checked against the store nor added to it.
        if (ids) {
            std::set<std::string> present;
            for (const auto& [number, id] : *ids) present.insert(id);
            if (auto kept = m_handed_on.keep_only(present); !kept) log("Cannot keep the ids of handed-on mails: " + kept.error());
        }
        for (const auto& entry : *listing) {
            // A read failure inside retr or dele aborts the client, so the loop ends instead of
            // sending commands on a dropped socket.
            if (!client.connected()) break;
            std::string id;
            if (ids) {
                auto found = ids->find(entry.number);
                if (found != ids->end()) id = found->second;
            }
            // A known id means the mail was handed on before but its deletion never took effect,
            // so it is deleted again instead of being delivered twice.
            if (!id.empty() && m_handed_on.contains(id)) {
                (void)client.dele(entry.number);  // handed on by a session that did not end with QUIT
                continue;
            }
            // A mail that the listing already shows too large stays without being fetched: else it
            // would be downloaded in full at every poll, for as long as it lies there.
            if (entry.size > 0 && static_cast<unsigned long long>(entry.size) > m_options.max_mail_bytes) continue;
            // retr also refuses mails over max_mail_bytes, which covers sizes that the listing
            // gave as 0 or left out.
            auto raw = client.retr(entry.number, m_options.max_mail_bytes);
            // A failed fetch or translation leaves the mail in the mailbox for the next poll.
            if (!raw || !handle_message(*raw)) continue;
            // The id is stored before DELE. If this session then ends without QUIT, the next
            // session finds the id and deletes the mail instead of delivering it again.
            if (!id.empty()) {
                if (auto kept = m_handed_on.add(id); !kept) log("Cannot keep the ids of handed-on mails: " + kept.error());
            }
            (void)client.dele(entry.number);
        }
    }
    if (m_options.before_quit) m_options.before_quit(client);
    (void)client.quit();
    log("Closed connection to " + s.host);
}

Status Pop3Reception::handle_message(const std::string& raw_mail) {
    // A mail without a From header or a text part fails here and stays in the mailbox.
    auto mail = mail_variables(raw_mail);
    if (!mail) return make_error(mail.error());
    auto translation = m_emf.translate(*mail);
    // Translating can schedule `after` events of the definitions.
    watch_tcl_events();
    if (!translation) {
        log("E-mail format definitions failed: " + translation.error());
        return make_error(translation.error());
    }
    // Success without a value means no gate accepted the mail. This counts as an error, so the
    // mail is not deleted.
    if (!*translation) return make_error("no gate accepted the mail");
    const EmfTranslation& result = **translation;
    for (const auto& message : result.messages) {
        // A gate's own timestamp is used only when the gate collected several messages; a single
        // message always gets the current time.
        const std::string stamp = result.multiple && message.timestamp ? *message.timestamp : now();
        log(std::string(result.multiple ? "Received [mmsgs] via " : "Received via ") + result.gate + " from " +
            message.sender + ": " + message.text);
        if (m_deliver) m_deliver(make_record(message.text, message.sender, stamp, result.gate));
    }
    return ok_status();
}

} // namespace dovrel::pop3
