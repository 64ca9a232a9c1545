#include "service/service_core.h"

#include "platform/running_programs.h"
#include "runtime/log_text.h"
#include "runtime/text.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace dovrel::service {

ServiceCore::ServiceCore(ServiceIdentity identity, WorkerFactory factory, ReadRegistryFn read_registry,
                         StatusStoreFn store_status, ShowStatusFn show_status, CoreTimings timings)
    : m_identity(std::move(identity)),
      m_factory(std::move(factory)),
      m_read_registry(std::move(read_registry)),
      m_store_status(std::move(store_status)),
      m_show_status(std::move(show_status)),
      m_timings(timings),
      m_bus(this, this),
      m_log(m_identity.spool_base + ".log", [this](const std::string& message) {
          set_diagnostic_message(message);
          return true;
      }) {
    // Every request accepted from now on is durable before it is acknowledged.
    if (!m_identity.spool_base.empty()) {
        m_bus.set_outgoing_journal(std::make_shared<OutgoingJournal>(
            journal_folder_path(m_identity.spool_base, kOutgoingJournal), m_bus.log_fn()));
    }
}

ServiceCore::~ServiceCore() { (void)finish_shutdown(); }

bool ServiceCore::finish_shutdown() {
    stop_web();
    if (m_stop_cut) {
        // Past the stop limit: what a worker still waits for (a modem's answer, a program) is given
        // up, and what is posted to it now is dropped. A cut-off send is not confirmed, so it goes out
        // again at the next start (at least once).
        m_bus.detach_comm();
        m_bus.detach_db();
        m_bus.detach_pop3();
        for (QThread* thread : {m_comm ? m_comm->thread() : nullptr, m_db ? m_db->thread() : nullptr,
                                m_pop3 ? m_pop3->thread() : nullptr}) {
            if (!thread) continue;
            thread->requestInterruption();
            thread->quit();
        }
    } else {
        // Each thread serves what was posted to it before it ends (a confirmation of the last moment
        // is delivered); it leaves the bus first, so that nothing is posted to it after that.
        if (m_comm) m_comm->end_when_served([this] { m_bus.detach_comm(); });
        if (m_db) m_db->end_when_served([this] { m_bus.detach_db(); });
        if (m_pop3) m_pop3->end_when_served([this] { m_bus.detach_pop3(); });
    }
    bool ended = true;
    if (m_comm) ended = m_comm->wait(m_release_deadline) && ended;
    if (m_db) ended = m_db->wait(m_release_deadline) && ended;
    if (m_pop3) ended = m_pop3->wait(m_release_deadline) && ended;
    if (!ended) {
        // The log is closed by now; the stop's own log line named the programs still running.
        for (const auto& program : platform::end_running_programs()) {
            print_error_output("dovrel: ended program \"" + program.program + "\" (pid " + std::to_string(program.pid) +
                               ") with the service");
        }
    }
    return ended;
}

Status ServiceCore::load(const std::string& version) {
    if (m_factory.comm) {
        m_comm = std::make_unique<WorkerThread<CommWorker>>("COMM", m_factory.comm(m_bus));
        m_bus.attach_comm(m_comm->worker());
    }
    if (m_factory.db) {
        m_db = std::make_unique<WorkerThread<DbWorker>>("DB", m_factory.db(m_bus));
        m_bus.attach_db(m_db->worker());
    }
    if (m_factory.pop3) {
        m_pop3 = std::make_unique<WorkerThread<Pop3Worker>>("POP3", m_factory.pop3(m_bus));
        m_bus.attach_pop3(m_pop3->worker());
    }
    // Messages stay on the SIM and mails in the mailbox until a rule table has been loaded: run
    // through no rules at all, they would be deleted and lost.
    m_bus.hold_reception(true);
    log("STATUS", "Dovrel v. " + version + ": started at " + now());
    if (!m_log.open_error().empty()) return make_error(m_log.open_error());
    return ok_status();
}

// --- the log and the status line

void ServiceCore::log(const std::string& topic, const std::string& text) { m_log.log(topic, text); }

void ServiceCore::set_diagnostic_message(const std::string& message) {
    if (m_show_status) m_show_status("Dovrel/" + m_identity.port + ": " + message);
    // A registry failure must not cost the log line; the next STATUS line tries again.
    if (m_store_status) m_store_status(message);
}

void ServiceCore::show_status(const std::string& text) {
    if (m_show_status) m_show_status(one_line_text(text));
}

// --- relays

void ServiceCore::pass_incoming(const IncomingRecord& record) {
    soap_statistics_delta("incomingMessageCount", 1);
    m_bus.incoming_sms_db(record);
    m_bus.incoming_sms_web(record);
}

void ServiceCore::pass_outgoing(const OutgoingRequest& request) { m_bus.push_sms(request); }

void ServiceCore::soap_confirm(const std::string& key, SendStatus status) {
    m_soap_session.confirm(key, status);
    m_bus.soap_confirm_web(key, status);
}

void ServiceCore::soap_cancel(const std::string& key, const std::string& value) {
    if (key == "-callback") m_soap_session.cancel(value);
    m_bus.cancel_by_key(key, value);
}

void ServiceCore::soap_recovered(const std::vector<std::string>& keys) {
    m_soap_session.add_recovered(keys);
    m_bus.soap_recovered_web(keys);
}

// The figures are counted here, not in the web server: a server started later, or again, shows them
// all as they stand.
void ServiceCore::soap_statistics_delta(const std::string& key, long long delta) {
    m_bus.soap_statistics_set_web(key, m_soap_session.add_statistic(key, delta));
}

void ServiceCore::soap_statistics_set(const std::string& key, long long value) {
    m_soap_session.set_statistic(key, value);
    m_bus.soap_statistics_set_web(key, value);
}

void ServiceCore::queue_through_db(const OutgoingRequest& request, std::function<void(Status)> done) {
    // The door is closed: the sender keeps the message and knows it was not taken.
    if (m_shutting_down) {
        done(make_error("the service is stopping"));
        return;
    }
    m_bus.queue_through_db(request, std::move(done));
}

// --- configuration

Status ServiceCore::set_config_from_registry() {
    auto read = m_read_registry ? m_read_registry() : Result<RegistryConfiguration>(make_error("no registry"));
    if (!read) return make_error(read.error());
    return set_config(read->rule_file, read->config, read->last_file);
}

void ServiceCore::request_reread(std::function<void(Status)> done) {
    if (m_shutting_down) {
        if (done) done(make_error("the service is shutting down"));
        return;
    }
    if (done) m_reread_waiters.push_back(std::move(done));
    if (m_configuring) {
        m_reread_pending = true;
        return;
    }
    auto waiters = std::exchange(m_reread_waiters, {});
    auto status = set_config_from_registry();
    if (waiters.empty() && !status && status.error_code() != ErrorCode::logged) log("BGERROR", status.error());
    for (auto& waiter : waiters) waiter(status);
}

Status ServiceCore::set_config(const std::string& rule_file, const PortConfiguration& config,
                               const std::string& last_file) {
    m_configuring = true;
    const auto generation = ++m_config_generation;
    m_settings = derive_main_settings(config);
    m_log.set_size_limit(m_settings.log_size_limit);
    m_log.set_suppression(m_settings.log_suppression);

    m_bus.setioport(config);

    RulesLoad load{rule_file, config, last_file, m_identity.spool_base, m_identity.registry_path};
    auto answer = wait_for_rules(std::move(load), [this, generation, config](Status late) {
        if (late) rules_loaded();
        // The DB thread answered after the wait gave up: the other threads still get this
        // configuration, unless a newer one has been applied meanwhile.
        if (late && generation == m_config_generation && !m_shutting_down) {
            log("DBSPOOL", "Rules loaded late; configuration handed on");
            auto handed = hand_on_after_rules(config);
            if (!handed && handed.error_code() != ErrorCode::logged) log("BGERROR", handed.error());
        }
    });
    // A stop ends the wait too: the rules were not late then.
    Status result = answer           ? *answer
                    : m_shutting_down ? make_error("the service is shutting down")
                                      : make_error("the rules were not loaded within " +
                                                   std::to_string(m_timings.rules_load_limit.count() / 1000) +
                                                   " seconds");
    if (result) {
        rules_loaded();
        result = hand_on_after_rules(config);
    } else if (answer && !rule_file.empty()) {
        if (m_rules_ever_loaded) {
            log("STATUS", "Rule file not loaded, the previous rules stay in force: " + result.error());
        } else {
            // Mail and web clients still reach the service; only reception waits for the rules.
            log("STATUS", "Rule file not loaded, no message is taken from the modem until one loads: " +
                              result.error());
            if (auto handed = hand_on_after_rules(config); !handed) log("BGERROR", handed.error());
        }
    }
    m_configuring = false;
    if (m_reread_pending && !m_shutting_down) {
        m_reread_pending = false;
        QTimer::singleShot(0, this, [this] { request_reread(); });
    } else if (m_shutting_down) {
        for (auto& waiter : std::exchange(m_reread_waiters, {})) waiter(make_error("the service is shutting down"));
    }
    return result;
}

void ServiceCore::rules_loaded() {
    if (m_rules_ever_loaded) return;
    m_rules_ever_loaded = true;
    m_bus.hold_reception(false);
}

Status ServiceCore::hand_on_after_rules(const PortConfiguration& config) {
    m_bus.set_parameters(config);
    auto web = derive_web_settings(config);
    if (!web) {
        // The other threads have their configuration; only the web server keeps its state. Said in
        // the log too: at start the error reaches only the registry.
        log("MISC", web.error());
        return make_error(web.error(), ErrorCode::logged);
    }
    apply_web_settings(*web);
    return ok_status();
}

std::optional<Status> ServiceCore::wait_for_rules(RulesLoad load, std::function<void(Status)> late) {
    if (!m_db) return ok_status();
    // The main thread keeps serving log lines and signals while it waits, but never runs a second
    // configuration inside this one (m_configuring holds re-reads back).
    struct Wait {
        std::optional<Status> status;
        bool given_up = false;
        std::function<void(Status)> late;
    };
    auto state = std::make_shared<Wait>();
    state->late = std::move(late);
    QEventLoop loop;
    QPointer<QEventLoop> loop_ptr(&loop);
    m_bus.read_dvr(std::move(load), [state, loop_ptr](Status status) {
        if (state->given_up) {
            if (state->late) state->late(std::move(status));
            return;
        }
        state->status = std::move(status);
        if (loop_ptr) loop_ptr->quit();
    });
    if (!state->status.has_value() && !m_shutting_down) {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(m_timings.rules_load_limit);
        m_rules_wait = &loop;
        loop.exec();
        m_rules_wait = nullptr;
    }
    if (!state->status.has_value()) {
        state->given_up = true;
        return std::nullopt;
    }
    return *state->status;
}

void ServiceCore::apply_web_settings(const WebSettings& web) {
    const std::string arguments = web.arguments();
    if (m_web && (m_last_web_arguments != arguments || !web.enable)) stop_web();
    if (web.enable && !m_web && m_factory.web) {
        auto started = m_factory.web(m_bus, web, m_soap_session.handover());
        m_last_web_arguments = arguments;
        if (!started) {
            log("BGERROR", "web server: " + started.error());
            return;
        }
        m_web = *started;
        m_bus.attach_web(m_web);
    }
}

void ServiceCore::stop_web() {
    if (!m_web) return;
    m_bus.detach_web();
    m_web.reset();  // the server's destructor stops and joins its thread
}

void ServiceCore::shutdown(std::function<void()> exit_fn) {
    if (m_shutting_down) return;
    m_shutting_down = true;
    m_exit_fn = std::move(exit_fn);
    // Until the workers are done or the stop limit has passed, and a moment for them to end then.
    m_release_deadline = QDeadlineTimer(m_timings.stop_limit + m_timings.release_workers);
    log("STATUS", "Shut down at " + now());
    // Intake first: the web server (SOAP) closes, the first configuration's wait ends, the mailbox is
    // no longer checked, the DB thread takes nothing new in and the COMM thread sends nothing new.
    stop_web();
    if (m_rules_wait) m_rules_wait->quit();
    m_bus.stop_pop3();
    m_bus.stop_db_intake();
    m_bus.stop_sending();
    QTimer::singleShot(m_timings.stop_limit, this, [this] { stop_limit_reached(); });
}

void ServiceCore::stop_progress(const std::string& worker, const std::vector<std::string>& unfinished) {
    if (!m_shutting_down || m_stop_ended) return;
    m_unfinished[worker] = unfinished;
    if (unfinished.empty()) m_drained.insert(worker);
    // The DB thread ends its part once every confirmation of the COMM thread and every mail of the
    // POP3 thread has been posted to it: they come before its end in its queue.
    if (!m_db_finish_asked && m_drained.count("COMM") && m_drained.count("POP3")) {
        m_db_finish_asked = true;
        m_bus.finish_db_stop();
    }
}

void ServiceCore::stop_finished() {
    if (!m_shutting_down || m_stop_ended) return;
    m_release_deadline = QDeadlineTimer(m_timings.release_workers);
    end_stop();
}

void ServiceCore::stop_limit_reached() {
    if (m_stop_ended) return;
    m_stop_cut = true;
    const std::string limit = "Stop limit of " + std::to_string(m_timings.stop_limit.count() / 1000) + " s reached: ";
    for (const auto& [worker, items] : m_unfinished) {
        for (const auto& item : items) log("MISC", limit + item);
    }
    // A thread that never answered the stop is held by one long step: say what that may leave.
    const std::pair<const char*, const char*> silent[] = {
        {"COMM", "the COMM thread is still busy: a message it was sending may go out again at the next start"},
        {"DB", "the DB thread is still busy (a program, an SQL statement or a plugin): a rule run in progress "
               "runs again at the next start"},
        {"POP3", "the POP3 thread is still busy checking the mailbox"}};
    for (const auto& [worker, item] : silent) {
        if (!m_unfinished.count(worker)) log("MISC", limit + item);
    }
    // The process ends now whatever a rule waits for: said while the log is open.
    for (const auto& program : platform::running_programs()) {
        log("MISC", "Program \"" + program.program + "\" (pid " + std::to_string(program.pid) +
                        ") is still running: it is ended with the service");
    }
    m_release_deadline = QDeadlineTimer(m_timings.release_workers);
    end_stop();
}

void ServiceCore::end_stop() {
    m_stop_ended = true;
    m_log.close();
    if (auto exit_fn = std::exchange(m_exit_fn, nullptr)) exit_fn();
}

} // namespace dovrel::service
