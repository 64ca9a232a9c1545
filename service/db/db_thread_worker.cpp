#include "service/db/db_thread_worker.h"

#include "gateways/smtp/smtp_server.h"
#include "odbc/spool/db_settings.h"
#include "odbc/spool/periodic_statement.h"
#include "plugins/plugin_host.h"
#include "rules/actions/flow_actions.h"
#include "rules/database_session.h"
#include "rules/rule_engine.h"
#include "rules/rule_host.h"
#include "runtime/journal_folder.h"
#include "runtime/text.h"
#include "service/db/odbc_rule_database.h"

#include <exception>
#include <utility>

namespace dovrel::service {

using odbc::spool::DbSettings;
using odbc::spool::OutgoingSpool;
using odbc::spool::PeriodicStatement;

// Destroyed in member order reversed: the host first, the database session last.
struct DbThreadWorker::Parts {
    std::unique_ptr<rules::DatabaseSession> session;
    std::unique_ptr<rules::RuleEngine> engine;
    std::unique_ptr<OutgoingSpool> spool;
    std::unique_ptr<PeriodicStatement> periodic;
    std::unique_ptr<smtp::SmtpServer> smtp;
    std::unique_ptr<gateways::FtpLogReceiver> ftp;
    std::unique_ptr<plugins::PluginHost> plugins;
    DbSettings settings;
    std::unique_ptr<rules::RuleHost> host;
};

DbThreadWorker::DbThreadWorker(DbThreadServices services, DbThreadOptions options)
    : m_services(std::move(services)), m_options(std::move(options)) {
    if (!m_services.log) m_services.log = null_log();
    if (!m_options.connector) m_options.connector = odbc_rule_database_connector();
}

DbThreadWorker::~DbThreadWorker() {
    if (!m_parts) return;
    // The rules' runs and timers end before the parts they use; the plugins before the engine they
    // send through.
    m_parts->host.reset();
    m_parts->plugins.reset();
    m_parts->engine.reset();
}

DbThreadWorker::Parts& DbThreadWorker::parts() {
    if (m_parts) return *m_parts;
    auto p = std::make_unique<Parts>();
    Parts* raw = p.get();
    const LogFn log = m_services.log;
    p->session = std::make_unique<rules::DatabaseSession>(m_options.connector, log, Clock{},
                                                          m_options.reconnect_backoff);

    rules::ActionRegistry registry;
    rules::register_flow_actions(registry);
    if (m_options.register_actions) m_options.register_actions(registry);
    rules::RuleEngineServices engine_services;
    engine_services.log = log;
    engine_services.push_sms = m_services.push_sms;
    engine_services.keep_outgoing = m_services.keep_outgoing;
    engine_services.show_status = m_services.show_status;
    engine_services.plugins = [raw](const IncomingRecord& record) { raw->plugins->incoming_sms(record); };
    p->engine = std::make_unique<rules::RuleEngine>(std::move(engine_services), std::move(registry));
    rules::RuleEngine* engine = p->engine.get();

    // push_sms of the DB thread: every request leaves at the thread's next idle moment.
    auto push = [engine](const OutgoingRequest& request) { engine->push_sms(request); };
    p->spool = std::make_unique<OutgoingSpool>(log, push, m_options.spool_timings);
    p->periodic = std::make_unique<PeriodicStatement>(m_options.spool_timings.second, log);
    p->smtp = std::make_unique<smtp::SmtpServer>(
        log, [engine](OutgoingRequest request) { engine->push_sms(request); }, m_services.outgoing_backlog);
    p->spool->set_spool_dir(m_options.spool_dir);
    if (m_options.ftp) {
        gateways::FtpReceiverContext context = *m_options.ftp;
        context.log = log;
        context.incoming = [engine](IncomingRecord record) { engine->incoming_sms(record); };
        p->ftp = std::make_unique<gateways::FtpLogReceiver>(std::move(context));
    }

    plugins::PluginHostOptions plugin_options;
    plugin_options.folder = [folder = m_options.plugins_folder] { return folder; };
    plugin_options.log = log;
    plugin_options.push_sms = push;
    p->plugins = std::make_unique<plugins::PluginHost>(std::move(plugin_options));

    rules::DatabaseSession* session = p->session.get();
    // A scan or periodic run that failed or found the connection gone: the session's probe drops a
    // connection the server has ended and opens it again (within its back-off); the probe's own
    // outcome does not matter.
    auto check_connection = [session] { (void)session->execute("SELECT 1", {}); };
    p->spool->set_reconnect(check_connection);
    p->periodic->set_reconnect(check_connection);

    rules::RuleLoadHooks hooks;
    hooks.reset_db_settings = [raw] { raw->settings.reset(); };
    hooks.cancel_spool_timers = [raw] {
        raw->spool->cancel();
        raw->periodic->cancel();
    };
    hooks.stop_smtp_server = [raw] { raw->smtp->stop(); };
    hooks.stop_ftp_mirror = [raw] {
        if (raw->ftp) raw->ftp->stop();
    };
    hooks.start_ftp_mirror = [raw](const tcl::DictEntries& settings) -> Status {
        if (raw->ftp) raw->ftp->setup(PortConfiguration{"", "", settings});
        return ok_status();
    };
    hooks.start_smtp_server = [raw](const tcl::DictEntries& settings) { return raw->smtp->setup(settings); };
    hooks.before_disconnect = [raw] { raw->spool->forget_table(); };
    hooks.database_connected = [raw](rules::RuleDatabase& db) {
        auto* odbc_db = dynamic_cast<OdbcRuleDatabase*>(&db);
        if (!odbc_db) return;
        raw->spool->attach(odbc_db->connection());
        raw->periodic->attach(odbc_db->connection());
        raw->settings.merge(odbc::spool::read_settings_table(*odbc_db->connection()));
    };
    hooks.start_spools = [raw] {
        raw->spool->set_port(raw->host->ioport());
        raw->spool->find_table();
        raw->spool->start(raw->settings.spool_check_interval());
        raw->periodic->start(raw->settings.periodic_statement(), raw->settings.periodic_interval());
    };
    hooks.load_plugins = [raw](const tcl::DictEntries& settings) { raw->plugins->load_plugins(settings); };
    p->host = std::make_unique<rules::RuleHost>(*p->engine, *p->session, log, std::move(hooks), m_options.cipher_key);
    m_parts = std::move(p);
    return *m_parts;
}

rules::RuleEngine& DbThreadWorker::engine() { return *parts().engine; }
OutgoingSpool& DbThreadWorker::spool() { return *parts().spool; }
PeriodicStatement& DbThreadWorker::periodic() { return *parts().periodic; }
smtp::SmtpServer& DbThreadWorker::smtp_server() { return *parts().smtp; }
plugins::PluginHost& DbThreadWorker::plugins() { return *parts().plugins; }
bool DbThreadWorker::database_connected() { return parts().session->connected(); }

Status DbThreadWorker::read_dvr(const RulesLoad& load) {
    // The stop: runs cut off now have not ended, and their messages stay journaled for the next start.
    m_stopping = m_stopping || load.rule_file.empty();
    if (load.rule_file.empty()) parts().engine->forget_run_ends();
    rules::PortConfiguration port{load.config.port, load.config.line_parameters, load.config.pages};
    return parts().host->read_dvr(load.rule_file, port, load.last_file);
}

void DbThreadWorker::incoming_sms(const IncomingRecord& record) {
    // A message that reaches a stopping service has no rules left to run: it stays journaled.
    if (m_stopping && !record.journal_entries().empty()) return;
    std::function<void()> on_end;
    if (!record.journal_entries().empty()) {
        // The message leaves the incoming journal once its run has ended.
        on_end = [entries = record.journal_entries()] {
            for (const auto& entry : entries) JournalFolder::remove(entry);
        };
    }
    parts().engine->incoming_sms(record, std::move(on_end));
    // A message with no other copy (a mail) runs also while stopping; the stop waits for it too.
    if (m_stopping) report_runs();
}

void DbThreadWorker::stop_intake(StopReport report) {
    Parts& p = parts();
    m_stopping = true;
    m_stop_report = std::move(report);
    p.spool->stop();
    p.periodic->cancel();
    p.smtp->stop();
    if (p.ftp) p.ftp->stop();
    // Counted again whenever a run ends; outside the signal, so that the run's own end is recorded
    // (its journal record gone) before the stop goes on.
    connect(p.engine.get(), &rules::RuleEngine::run_ended, this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            report_runs();
            finish_stop_when_runs_end();
        }, Qt::QueuedConnection);
    });
    report_runs();
}

void DbThreadWorker::report_runs() {
    if (!m_stop_report) return;
    std::vector<std::string> unfinished;
    for (const auto& [run, message] : parts().engine->runs_in_progress()) {
        unfinished.push_back("the rule run of the message from " + message.peer + " (" + cutstr(message.text, 100) +
                             ") has not ended: " +
                             (message.recorded ? "it runs again at the next start" : "it ends with the process"));
    }
    m_stop_report(std::move(unfinished));
}

void DbThreadWorker::finish_stop(std::function<void()> done) {
    m_stop_done = std::move(done);
    finish_stop_when_runs_end();
}

void DbThreadWorker::finish_stop_when_runs_end() {
    if (!m_stop_done || !parts().engine->runs_in_progress().empty()) return;
    // Everything is torn down: the rules' database closes once its last statement has run.
    (void)read_dvr(RulesLoad{});
    m_stop_report = nullptr;
    std::exchange(m_stop_done, nullptr)();
}

void DbThreadWorker::confirm_sent(const OutgoingRequest& request, SendStatus status) {
    Parts& p = parts();
    if (request.dbid) p.spool->confirm_sent(*request.dbid, status, false);
    if (request.filename) p.spool->confirm_sent(*request.filename, status, true);
    if (request.callback && request.callback->kind == kSoapConfirmKind && m_services.soap_confirm) {
        m_services.soap_confirm(request.callback->key, status);
    }
    if (request.callback && request.callback->kind == smtp::kSmtpConfirmKind) p.smtp->message_done(request.text);
}

void DbThreadWorker::modem_away(const std::vector<OutgoingRequest>& withdrawn) {
    std::vector<std::string> keys;
    for (const auto& request : withdrawn) {
        if (request.dbid) keys.push_back(*request.dbid);
    }
    parts().spool->modem_away(keys);
}

void DbThreadWorker::modem_back() { parts().spool->modem_back(); }

} // namespace dovrel::service
