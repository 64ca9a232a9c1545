#include "gsm/comm/modem_worker.h"

#include "gsm/modem/line_params.h"
#include "gsm/modem/sequences.h"
#include "gsm/pdu/pdu_decode.h"
#include "gsm/pdu/pdu_encode.h"
#include "platform/lock_holder.h"
#include "platform/port_paths.h"
#include "runtime/ascii_text.h"
#include "runtime/background_error.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"
#include "runtime/text.h"

#include <QSerialPort>

#include <algorithm>
#include <exception>

namespace dovrel::gsm::comm {

namespace {

constexpr const char* kDefaultLine = "19200,n,8,1,hw";
// What a port whose line parameters cannot be read runs with: the value a port without any has.
constexpr std::string_view kFallbackLine = settings::kDefaultLineParameters;

// The link's own topics ("input", "error") under the thread's prefix.
LogFn link_log(LogFn log) {
    return [log](const std::string& topic, const std::string& text) { log("COMM-" + ascii_upper(topic), text); };
}

// The value a request carries for an option name, as its list form shows it.
std::optional<std::string> option_value(const OutgoingRequest& request, const std::string& key) {
    if (key == "-dbid") return request.dbid;
    if (key == "-filename") return request.filename;
    if (key == "-callback") {
        if (!request.callback) return std::nullopt;
        return tcl::merge_list({request.callback->kind, request.callback->key});
    }
    if (key == "-sca") return request.sca;
    if (key == "-alert") return request.alert ? "1" : "0";
    for (const auto& [name, value] : request.other_options) {
        if (name == key) return value;
    }
    return std::nullopt;
}

std::vector<std::string> encoder_words(const OutgoingRequest& request) {
    std::vector<std::string> words{"-alert", request.alert ? "1" : "0"};
    if (!request.sca.empty()) {
        words.insert(words.end(), {"-sca", request.sca});
    }
    for (const auto& [name, value] : request.other_options) {
        words.push_back(name);
        words.push_back(value);
    }
    return words;
}

} // namespace

ModemWorker::ModemWorker(service::CommServices services, DeviceResolver device_of, ModemWorkerOptions options)
    : m_services(std::move(services)), m_device_of(std::move(device_of)), m_options(std::move(options)),
      m_log(m_services.log),
      m_timer(this),
      m_unsolicited(UnsolicitedHooks{
          [this] {
              m_incoming_announced = true;
              wake();
          },
          [this] { m_must_hangup = true; },
          [this](pdu::PduRecord record) { add_and_deliver(std::move(record)); },
          m_log,
          [this] { return setting(settings::general::kHangUp); },
          {}}),
      m_pool(m_options.pool),
      m_away_timer(this) {
    if (!m_options.incoming_journal_dir.empty()) {
        m_incoming_journal = std::make_unique<IncomingJournal>(m_options.incoming_journal_dir);
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        auto next = m_next;
        m_wait = Wait::None;
        m_next = nullptr;
        if (!next) return;
        // The steps run from the thread's event loop, outside any message's guard: log like it.
        const bool done = run_guarded(m_log, "COMM", [this, next] { (this->*next)(); });
        // The loop must not stop: start over with the port as after a recovery.
        if (!done && !m_timer.isActive() && !m_loop_ended) {
            modem_lost();
            wait_then(Wait::Timed, m_options.timings.reopen_wait_ms, &ModemWorker::open_step);
        }
    });
    m_away_timer.setSingleShot(true);
    connect(&m_away_timer, &QTimer::timeout, this,
            [this] { run_guarded(m_log, "COMM", [this] { away_limit_passed(); }); });
}

void ModemWorker::make_link() {
    m_engine = std::make_unique<AtEngine>(link_log(m_log), m_options.timings);
    m_ops = std::make_unique<ModemOps>(
        *m_engine,
        [this](const std::string& hex, bool unread) -> Result<IncomingRecord> {
            auto record = pdu::parse(hex, unread);
            if (!record) return Error{record.error()};
            m_listed.push_back(*record);
            return record->to_incoming_record();
        },
        link_log(m_log), m_log);
    if (m_incoming_journal) {
        m_ops->set_listing_keeper(
            {[this](std::vector<IncomingRecord>& records, int state) { return keep_listed(records, state); },
             [](const IncomingRecord& record) {
                 for (const auto& entry : record.journal_entries()) JournalFolder::remove(entry);
             }});
    }
    // A line that hangs up during the poll wait is noticed at once, not at the next check.
    connect(m_engine.get(), &AtEngine::port_failed_signal, this, [this] { wake(); });
}

ModemWorker::~ModemWorker() {
    m_timer.stop();
    close_channel();
}

// ---- messages from other threads ----

void ModemWorker::setioport(const service::PortConfiguration& config) {
    if (!m_engine) make_link();
    if (config.to_list() != m_config.to_list()) m_ops->forget_refused_pin();
    m_config = config;
    // The empty configuration is the stop: a command waiting now (a listing, a send) ends as a
    // failure and nothing more is written, so no message is deleted from the SIM or reported sent
    // on the strength of an answer that was cut off.
    if (m_config.empty()) m_engine->stop();
    if (m_loop_started) {
        wake();
    } else {
        m_loop_started = true;
        if (!m_config.empty()) {
            modem_lost();
            recover_journals();
        }
        QTimer::singleShot(0, this, [this] { open_step(); });
    }
}

void ModemWorker::push_sms(const OutgoingRequest& request) {
    // Every door ends here: a message to nobody would reach the modem as an empty address.
    if (!names_a_recipient(request.recipient)) {
        m_log("COMM-ERROR", "Message without a recipient refused: " + cutstr(request.text, 100));
        confirm(request, SendStatus::Failed);
        return;
    }
    m_services.soap_statistics_delta("outgoingMessageCount", 1);
    if (m_stopping) {
        // Kept for the next start (its journal record or spool mark stays): nothing new goes out now.
        m_queue.push_back(request);
        set_queue_statistic();
        return;
    }
    if (!m_diverter && m_options.make_diverter) m_diverter = m_options.make_diverter();
    if (m_loop_started && m_diverter && m_diverter->wants(m_config)) {
        const std::uint64_t send = ++m_gateway_sends;
        m_with_gateway.emplace(send, request);
        try {
            m_diverter->send(request, [this, request, send](SendStatus status) {
                m_with_gateway.erase(send);
                confirm(request, status);
                report_stop();
            });
        } catch (const std::exception& e) {
            m_with_gateway.erase(send);
            m_log("MISC", std::string("Gateway refused the message: ") + e.what());
            confirm(request, SendStatus::Failed);
        }
        return;
    }
    if (m_away_too_long && request.table_row && m_services.modem_away) {
        // Taken from the table before the DB thread knew: it goes back at once.
        m_services.modem_away({request});
        return;
    }
    m_queue.push_back(request);
    set_queue_statistic();
    wake();
}

void ModemWorker::cancel_by_key(const std::string& key, const std::string& value) {
    auto dropped = m_queue.erase_if([&](const OutgoingRequest& request) {
        auto own = option_value(request, key);
        if (!own || *own != value) return false;
        service::OutgoingJournal::done(request);
        return true;
    });
    if (dropped > 0) set_queue_statistic();
}

void ModemWorker::hold_reception(bool hold) {
    if (m_reception_held == hold) return;
    m_reception_held = hold;
    if (hold) return;
    // What arrived directly meanwhile goes on now; the SIM is listed at once.
    deliver();
    m_incoming_announced = true;
    wake();
}

void ModemWorker::stop_sending(service::StopReport report) {
    m_stopping = true;
    m_stop_report = std::move(report);
    if (!m_loop_started || m_loop_ended) {
        m_loop_ended = true;
        close_channel();
    } else if (!m_sending) {
        // No send in progress: a command waiting now (a listing, a check) ends as a failure, so no
        // message is deleted from the SIM on the strength of an answer cut off; nothing more is
        // written, and the loop ends where it stands.
        if (m_engine) m_engine->stop();
        if (m_wait != Wait::None) {
            m_timer.stop();
            m_wait = Wait::None;
            m_next = nullptr;
            end_loop();
        }
    }
    report_stop();
}

void ModemWorker::report_stop() {
    if (!m_stopping || !m_stop_report) return;
    std::vector<std::string> unfinished;
    if (m_sending) {
        unfinished.push_back("the message to " + m_sending->recipient + " (" + cutstr(m_sending->text, 100) +
                             ") is still being sent: it may go out again at the next start");
    }
    for (const auto& [send, request] : m_with_gateway) {
        unfinished.push_back("the message to " + request.recipient + " (" + cutstr(request.text, 100) +
                             ") has no answer from the gateway yet: it may go out again at the next start");
    }
    if (unfinished.empty() && m_loop_ended) {
        std::exchange(m_stop_report, nullptr)({});
    } else if (!unfinished.empty()) {
        m_stop_report(std::move(unfinished));
    }
}

// ---- waiting ----

void ModemWorker::wait_then(Wait kind, int ms, void (ModemWorker::*next)()) {
    if (m_stopping) {
        // Whatever the loop would do next, it does not: the stop ends it here.
        end_loop();
        return;
    }
    m_wait = kind;
    m_next = next;
    if (kind == Wait::Timed && m_wake_latched) {
        // A wake-up came while a command or a pause ran: its work is done now, not at the next poll.
        m_wake_latched = false;
        ms = 0;
    }
    m_timer.start(ms);
}

void ModemWorker::wake() {
    if (m_wait == Wait::Timed) {
        m_timer.start(0);
    } else {
        m_wake_latched = true;
    }
}

// ---- the port loop ----

void ModemWorker::open_step() {
    if (m_config.empty() || m_stopping) {
        end_loop();
        return;
    }
    close_channel();
    const std::string line = line_parameters();
    const auto number = platform::parse_port_name(m_config.port);
    m_device = number ? m_device_of(*number) : m_config.port;
    if (!line.empty() && line.back() == '-') {
        wait_then(Wait::Timed, m_options.timings.disabled_wait_ms, &ModemWorker::open_step);
        return;
    }
    m_log("STATUS", "Trying to open " + (number ? "COM" + std::to_string(*number) : m_config.port) + ":");
    std::string error;
    if (!number) {
        error = "not a port name of the form COM<n>";
    } else {
        if (auto lock = platform::DeviceLock::acquire(m_device); !lock) {
            error = lock.error();
        } else {
            m_device_lock = std::move(*lock);
            m_port = std::make_unique<QSerialPort>(QString::fromStdString(m_device));
            if (!m_port->open(QIODevice::ReadWrite)) {
                error = m_port->errorString().toStdString();
                // Qt reports a device in use as a permission error: name the process that holds it.
                if (m_port->error() == QSerialPort::PermissionError) {
                    if (const std::string holder = platform::lock_holder_text(m_device); !holder.empty()) {
                        error = "the device is held by another process (" + holder + ")";
                    }
                }
                m_port.reset();
                m_device_lock = platform::DeviceLock();
            }
        }
    }
    if (!m_port) {
        m_log("STATUS", "Can't open " + m_device + ": " + error);
        wait_then(Wait::Timed, m_options.timings.disabled_wait_ms, &ModemWorker::open_step);
        return;
    }
    m_log("STATUS", "Port opened");
    // Read from now on: a +CMT the modem hands over during the pauses below is journaled at once,
    // not left in the line's buffer to die with a process that ends before its first command.
    m_ops->listen(m_port.get(), [this](const std::string& l) { return m_unsolicited.handle(l); }, line_parameters());
    m_running = m_config.to_list();
    wait_then(Wait::Pause, m_options.timings.open_pause_ms, &ModemWorker::initialise);
}

void ModemWorker::initialise() {
    m_log("IO-SENSE", "Want to know the phone model");
    std::vector<std::string> inits;
    for (int s = 1; s <= 9; ++s) {
        auto command = m_config.field(settings::modem_init::kPage, "init" + std::to_string(s));
        if (!command) continue;
        std::string text = *command;
        if (text.size() >= 2 && iequals_ascii(std::string_view(text).substr(0, 2), "AT")) text.erase(0, 2);
        text = std::string(trim(text));
        if (!text.empty()) inits.push_back(text);
    }
    const std::string pin = m_config.field(settings::pin::kPage, settings::pin::kPin).value_or("");
    const std::string line = line_parameters();
    auto identity = m_ops->acquire(m_port.get(), [this](const std::string& l) { return m_unsolicited.handle(l); },
                                  line, pin, inits);
    if (!identity) {
        recover();
        return;
    }
    m_log("IO-SENSE", "Determined phone model: " + identity->manufacturer + " " + identity->model + " " +
                          identity->revision);
    if (auto indications = set_up_indications(); !indications) {
        m_log("IO-SENSE", "Not using +CNMI, continuous polling instead");
    }
    if (setting(settings::general::kHandleIncoming) && !m_engine->atcmd("+CLIP=1")) {
        recover();
        return;
    }
    m_log("STATUS", identity->manufacturer + " (" + identity->model + ") on " + m_device);
    m_services.soap_statistics_set("isModemInitialized", 1);
    modem_found();
    // The first poll comes within the interval: it sends first, as every poll that finds no backlog.
    m_last_listing = std::chrono::steady_clock::now();
    run_cycle();
}

std::string ModemWorker::line_parameters() {
    if (m_config.line_parameters.empty()) return kDefaultLine;
    std::string line = m_config.line_parameters;
    const bool disabled = line.back() == '-';
    if (disabled) line.pop_back();
    if (auto parsed = parse_line_params(line); !parsed) {
        // Said once per configuration; the port runs with the defaults rather than failing every attempt.
        if (m_bad_line_logged != m_config.line_parameters) {
            m_log("MISC", "Line parameters \"" + m_config.line_parameters + "\" are not valid (" + parsed.error() +
                              "): using " + std::string(kFallbackLine));
            m_bad_line_logged = m_config.line_parameters;
        }
        line = kFallbackLine;
    }
    return disabled ? line + "-" : line;
}

Status ModemWorker::set_up_indications() {
    if (setting(settings::general::kBulkMode)) return make_error("bulk mode");
    auto test = m_engine->atcmd("+CNMI=?");
    if (!test) return make_error(test.message());
    m_log("IO-SENSE", "+CNMI=? response is " + tcl::merge_list(test.lines()));
    for (const std::string_view choice : cnmi_settings) {
        if (m_engine->atcmd("+CNMI=" + std::string(choice))) return ok_status();
    }
    return make_error("no +CNMI setting taken");
}

void ModemWorker::run_cycle() {
    hang_up_if_pending();
    wait_then(Wait::Timed, m_options.timings.poll_interval_ms, &ModemWorker::poll);
}

void ModemWorker::poll() {
    if (!m_running || m_config.to_list() != *m_running) {
        m_log("MISC", "Requested reconfiguration (" + m_device + ")");
        recover();
        return;
    }
    hang_up_if_pending();
    if (!m_engine->atcmd("", m_options.timings.check_timeout_ms)) {
        recover();
        return;
    }
    send_queue();
    if (m_stopping) {
        end_loop();
        return;
    }
    if (m_modem_hung) {
        recover();
        return;
    }
    if (m_reception_held) {
        run_cycle();
        return;
    }
    m_incoming_announced = false;
    m_last_listing = std::chrono::steady_clock::now();
    if (!take_from_sim()) {
        recover();
        return;
    }
    deliver();
    if (!m_queue.empty() && !m_engine->port_failed()) {
        // Sending stopped for reception: go on at once, through the checks of a poll.
        wait_then(Wait::Pause, 0, &ModemWorker::poll);
        return;
    }
    run_cycle();
}

void ModemWorker::recover() {
    m_services.soap_statistics_set("isModemInitialized", 0);
    m_modem_hung = false;
    if (m_config.empty() || m_engine->stopped() || m_stopping) {
        end_loop();
        return;
    }
    modem_lost();
    m_log("MISC", "Forcefully closing channel...");
    std::string first_error;
    if (m_engine) m_engine->release();
    if (m_port && m_port->isOpen()) {
        if (!m_port->setFlowControl(QSerialPort::NoFlowControl) || !m_port->flush()) {
            if (m_port->error() != QSerialPort::NoError) first_error = m_port->errorString().toStdString();
        }
    }
    // Closing the port releases its descriptor once; nothing closes it a second time.
    close_channel();
    m_running.reset();
    m_log("MISC", "Port closed: " + first_error);
    m_log("MISC", "Will be reopened in 15 sec...");
    wait_then(Wait::Timed, m_options.timings.release_wait_ms, &ModemWorker::recovery_release);
}

void ModemWorker::recovery_release() {
    wait_then(Wait::Timed, m_options.timings.reopen_wait_ms, &ModemWorker::open_step);
}

void ModemWorker::end_loop() {
    close_channel();
    m_away_timer.stop();
    m_loop_ended = true;
    report_stop();
}

void ModemWorker::modem_lost() {
    if (m_away_too_long || m_away_timer.isActive()) return;
    m_away_timer.start(m_options.timings.away_limit_ms);
}

void ModemWorker::modem_found() {
    m_away_timer.stop();
    if (!m_away_too_long) return;
    m_away_too_long = false;
    if (m_services.modem_back) m_services.modem_back();
}

void ModemWorker::away_limit_passed() {
    // Nobody to give the rows back to: they wait here, as any other request.
    if (m_loop_ended || m_config.empty() || !m_services.modem_away) return;
    m_away_too_long = true;
    std::vector<OutgoingRequest> withdrawn;
    // Only the spool table's rows: every other request (SOAP, mail, rules, the send utility, the port's
    // own drop folder) exists nowhere else, and no other port could take it.
    // Nothing is being sent now (no modem), so each of these is dropped before its claim is released.
    // The one cut in the middle of its send stays: the modem may have taken it, and only its own
    // outcome here can tell.
    m_queue.erase_if([&](const OutgoingRequest& request) {
        if (!request.table_row || m_silenced_request == request.to_list()) return false;
        withdrawn.push_back(request);
        return true;
    });
    if (!withdrawn.empty()) set_queue_statistic();
    m_services.modem_away(withdrawn);
}

void ModemWorker::close_channel() {
    if (!m_port) return;
    if (m_engine) m_engine->release();
    m_port->close();
    m_port.reset();
    m_device_lock = platform::DeviceLock();
}

// ---- the steps of a poll ----

void ModemWorker::hang_up_if_pending() {
    if (!m_must_hangup) return;
    // Cleared first: a ring that arrives while hanging up asks for another hang-up.
    m_must_hangup = false;
    (void)m_engine->atcmd("H", m_options.timings.hangup_timeout_ms);
    (void)m_engine->atcmd("+CHUP", m_options.timings.hangup_timeout_ms);
}

void ModemWorker::send_queue() {
    // Requests queued during a send join this pass; a port that fails keeps the rest for the next.
    // Reception is due at least every poll interval and on every announcement, between two sends.
    while (!m_queue.empty() && !m_stopping && !m_engine->port_failed() && !m_engine->stopped() && !m_modem_hung &&
           !reception_due()) {
        OutgoingRequest request = m_queue.take_front();
        set_queue_statistic();
        // A stop that comes now waits for this send to end: cut off, the modem might still send it,
        // and then it would go out again at the next start.
        m_sending = request;
        auto sent = m_ops->sendsms([this, &request]() -> Result<std::vector<std::string>> {
            auto options = pdu::EncodeOptions::from_words(encoder_words(request));
            if (!options) return Error{options.error()};
            return pdu::encode(request.recipient, request.text, *options, m_references);
        });
        m_sending.reset();
        if (!sent && m_engine->stopped()) {
            // Cut off by the stop: still queued, so it gets no confirmation either way.
            m_queue.push_front(std::move(request));
            set_queue_statistic();
            break;
        }
        if (!sent && (m_engine->went_silent() || m_engine->port_failed())) {
            // The modem answers nothing at all, or the port went away under the send (hung up,
            // unplugged): the port is recovered before anything else is sent. The request goes back
            // to the front once (the modem may have taken it: at least once); one that silences or
            // cuts off the modem a second time is failed, so that it cannot block the queue.
            m_modem_hung = true;
            m_log("COMM-ERROR", "Sending to " + request.recipient + " failed: " + sent.error() +
                                    (m_engine->port_failed() ? ": the port went away" : ": the modem does not answer"));
            const std::string key = request.to_list();
            if (m_silenced_request != key) {
                m_silenced_request = key;
                m_queue.push_front(std::move(request));
                set_queue_statistic();
            } else {
                m_silenced_request.reset();
                confirm(request, SendStatus::Failed);
            }
            break;
        }
        m_silenced_request.reset();
        if (!sent) m_log("COMM-ERROR", "Sending to " + request.recipient + " failed: " + sent.error());
        confirm(request, sent ? SendStatus::Sent : SendStatus::Failed);
    }
}

bool ModemWorker::reception_due() const {
    if (m_reception_held) return false;
    const auto interval = std::chrono::milliseconds(m_options.timings.poll_interval_ms);
    return m_incoming_announced || std::chrono::steady_clock::now() - m_last_listing >= interval;
}

bool ModemWorker::take_from_sim() {
    // The SIM keeps its messages while no record of them can be written.
    if (!journal_takes_records()) return true;
    if (setting(settings::general::kDeleteRead)) {
        if (!list_into_pool(true)) return false;
    } else if (!m_left_on_sim.empty()) {
        m_taking_left_only = true;
        const Status listed = list_into_pool(true);
        m_taking_left_only = false;
        if (!listed) return false;
    }
    return bool(list_into_pool(false));
}

bool ModemWorker::journal_takes_records() {
    if (!m_incoming_journal || !m_journal_failing) return true;
    if (!m_incoming_journal->writable()) return false;
    m_journal_failing = false;
    return true;
}

Status ModemWorker::list_into_pool(bool read_messages) {
    m_listed.clear();
    auto listed = read_messages ? m_ops->all_read(true) : m_ops->all_unread(true);
    std::vector<pdu::PduRecord> decoded = std::move(m_listed);
    m_listed.clear();
    if (!listed) return Error{listed.error()};
    for (const auto& record : *listed) {
        const std::string raw = record.get("raw");
        auto it = std::find_if(decoded.begin(), decoded.end(), [&](const pdu::PduRecord& r) { return r.raw == raw; });
        if (it == decoded.end()) continue;
        m_log("IO", std::string(read_messages ? "New (read) PDU: " : "New (unread) PDU: ") + raw);
        add_to_pool(std::move(*it), record.journal_entries());
        decoded.erase(it);
    }
    return ok_status();
}

void ModemWorker::add_and_deliver(pdu::PduRecord record) {
    // A directly delivered message exists nowhere else: durable before it is handed on.
    std::vector<std::string> entries;
    if (m_incoming_journal) {
        auto kept = m_incoming_journal->keep(record.to_incoming_record(), true);
        if (kept) {
            entries.push_back(std::move(*kept));
        } else {
            m_log("MISC", "Incoming journal not written (" + kept.error() + "): message from " + record.peer +
                              " kept in memory only");
        }
    }
    add_to_pool(std::move(record), std::move(entries));
    deliver();
}

void ModemWorker::add_to_pool(pdu::PduRecord record, std::vector<std::string> journal_entries) {
    const std::string id = m_pool.add(std::move(record));
    if (id.empty()) {
        // The same part again: the pool holds it already, so its second journal copy goes.
        for (const auto& entry : journal_entries) JournalFolder::remove(entry);
    } else if (!journal_entries.empty()) {
        m_journal_of[id] = std::move(journal_entries);
    }
}

Status ModemWorker::keep_listed(std::vector<IncomingRecord>& records, int state) {
    std::vector<IncomingRecord> taken;
    Status failure = ok_status();
    for (auto& record : records) {
        const std::string raw = record.get("raw");
        // Read messages are listed for those left earlier; the others stay where they are.
        if (m_taking_left_only && !m_left_on_sim.contains(raw)) continue;
        if (failure) {
            auto kept = m_incoming_journal->keep(record, state == 0, false);
            if (kept) {
                record.set_journal_entries({std::move(*kept)});
                taken.push_back(std::move(record));
                continue;
            }
            failure = make_error(kept.error());
        }
        m_left_on_sim.insert(raw);
    }
    // One folder sync for the whole storage, before its first AT+CMGD.
    if (!taken.empty()) {
        if (auto synced = m_incoming_journal->sync(); !synced) {
            for (auto& record : taken) {
                for (const auto& entry : record.journal_entries()) JournalFolder::remove(entry);
                m_left_on_sim.insert(record.get("raw"));
            }
            taken.clear();
            failure = make_error(synced.error());
        }
    }
    for (const auto& record : taken) m_left_on_sim.erase(record.get("raw"));
    records = std::move(taken);
    if (!failure) m_journal_failing = true;
    return failure;
}

void ModemWorker::recover_journals() {
    if (m_incoming_journal) {
        for (auto& left : m_incoming_journal->recover(m_log)) {
            m_log("IO", "Recovered PDU from the journal: " + left.record.raw);
            add_to_pool(std::move(left.record), {left.path});
        }
        deliver();
    }
    if (m_options.outgoing_journal) {
        auto requests = m_options.outgoing_journal->recover();
        // Told before any is queued, so that no confirmation can overtake the report.
        std::vector<std::string> soap_keys;
        for (const auto& request : requests) {
            if (request.callback && request.callback->kind == kSoapConfirmKind) soap_keys.push_back(request.callback->key);
        }
        if (!soap_keys.empty() && m_services.soap_recovered) m_services.soap_recovered(soap_keys);
        for (auto& request : requests) {
            m_log("MISC", "Recovered outgoing message from the journal: to " + request.recipient + ", " +
                              cutstr(request.text, 100));
            push_sms(request);
        }
    }
}

void ModemWorker::deliver() {
    if (m_reception_held) return;
    auto messages = m_pool.take_complete([this](const pdu::PduRecord& message) {
        m_log("MISC", "Incomplete message from " + message.peer + " passed on with its missing parts marked " +
                          kMissingPartMark + " (parts " + tcl::merge_list(message.parts) + ")");
    });
    for (const auto& message : messages) {
        IncomingRecord record = message.to_incoming_record();
        std::vector<std::string> entries;
        for (const auto& part : message.parts) {
            auto found = m_journal_of.find(part);
            if (found == m_journal_of.end()) continue;
            entries.insert(entries.end(), found->second.begin(), found->second.end());
            m_journal_of.erase(found);
        }
        record.set_journal_entries(std::move(entries));
        m_services.pass_incoming(record);
    }
}

void ModemWorker::confirm(const OutgoingRequest& request, SendStatus status) {
    service::OutgoingJournal::done(request);
    if (request.dbid || request.filename || request.callback) m_services.confirm_sent(request, status);
}

void ModemWorker::set_queue_statistic() {
    m_services.soap_statistics_set("outgoingQueuedMessageCount", static_cast<long long>(m_queue.size()));
    if (m_services.queued_parts) m_services.queued_parts(m_queue.parts());
}

bool ModemWorker::setting(const settings::PageField& field) const {
    // A field absent or no boolean counts as its default.
    auto value = tcl::get_boolean(m_config.field(settings::general::kPage, field).value_or(""));
    return value ? *value : field.default_value == "1";
}

} // namespace dovrel::gsm::comm
