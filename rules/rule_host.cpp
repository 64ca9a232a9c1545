/*
 * Drives a configuration load on the DB thread. read_dvr loads and checks the rule file first. It
 * then tears down, through the hooks, what the previous load started, restarts the FTP mirror and
 * the SMTP server, and installs the new action table, the database connection, the spools and the
 * plugins. The engine and database session are held by reference, and the constructor routes the
 * session's connected callback to the database_connected hook. A load that fails returns before
 * any teardown, so the previous rules stay in force.
 */
#include "rules/rule_host.h"

#include "platform/port_paths.h"
#include "rules/file_connection.h"
#include "rules/rule_loading.h"
#include "runtime/text.h"

#include <optional>

namespace dovrel::rules {

namespace {

// Skips any hook the DB thread left empty, so each step of a load works without that subsystem.
template <typename Fn, typename... Args>
void call_hook(const Fn& fn, Args&&... args) {
    if (fn) fn(std::forward<Args>(args)...);
}

} // namespace

RuleHost::RuleHost(RuleEngine& engine, DatabaseSession& database, LogFn log, RuleLoadHooks hooks,
                   std::string cipher_key)
    : m_engine(engine),
      m_database(database),
      m_log(log ? std::move(log) : null_log()),
      m_hooks(std::move(hooks)),
      m_cipher_key(std::move(cipher_key)) {
    m_engine.set_database(&m_database);
    // The lambda captures this, so the host must outlive any call the session makes to this
    // callback.
    m_database.set_connected_callback([this](RuleDatabase& db) { call_hook(m_hooks.database_connected, db); });
}

Status RuleHost::read_dvr(const std::string& file, const PortConfiguration& port, const std::string& last_file) {
    // Either input empty means shutdown: the teardown still runs, but ok is returned right after
    // the disconnect and nothing is installed.
    const bool shutdown = file.empty() || port.empty();
    std::optional<LoadedRules> loaded;
    if (!shutdown) {
        auto rules = load_rules(file, m_cipher_key);
        if (!rules) {
            // Only before the first successful load is the SMTP server started anyway; after that,
            // the running configuration is left untouched.
            if (!m_loaded_once) start_smtp_without_rules(port);
            return make_error(rules.error());
        }
        loaded = std::move(*rules);
        m_loaded_once = true;
    }

    call_hook(m_hooks.reset_db_settings);
    call_hook(m_hooks.cancel_spool_timers);
    call_hook(m_hooks.stop_smtp_server);
    m_engine.set_port_settings(port.settings);
    // A name the COMM thread would not open either leaves the previous one.
    if (auto number = platform::parse_port_name(port.port_name)) m_ioport = platform::port_name(*number);
    m_engine.cancel_all();
    call_hook(m_hooks.stop_ftp_mirror);
    if (m_hooks.start_ftp_mirror) {
        if (auto st = m_hooks.start_ftp_mirror(port.settings); !st) m_log("FTP-SMS-IN", st.error());
    }
    if (m_hooks.start_smtp_server) {
        if (auto st = m_hooks.start_smtp_server(port.settings); !st) m_log("SMTP-GATE", st.error());
    }
    // before_disconnect runs only while connected, so the spool drops its statements while the
    // connection they belong to still exists.
    if (m_database.connected()) call_hook(m_hooks.before_disconnect);
    m_database.disconnect();
    if (shutdown) return ok_status();

    // loaded holds a value here, because the shutdown path, the only one that leaves it empty, has
    // already returned.
    m_engine.set_actions(std::make_shared<const ActionList>(std::move(loaded->actions)));
    if (loaded->has_sql) connect_database(loaded->connection, last_file);
    call_hook(m_hooks.start_spools);
    call_hook(m_hooks.load_plugins, port.settings);
    return ok_status();
}

void RuleHost::start_smtp_without_rules(const PortConfiguration& port) {
    // Mail to send needs no rules: the SMTP server takes it while the rule file is being put right.
    call_hook(m_hooks.stop_smtp_server);
    if (m_hooks.start_smtp_server) {
        if (auto st = m_hooks.start_smtp_server(port.settings); !st) m_log("SMTP-GATE", st.error());
    }
}

void RuleHost::connect_database(const std::string& connection, const std::string& last_file) {
    std::string in_force = connection;
    // A connection that resolve_file_connection does not recognise as a file is passed to connect
    // unchanged.
    if (auto mapped = resolve_file_connection(connection, last_file)) {
        if (!*mapped) {
            // No driver can open it: say so once instead of eleven failing attempts.
            m_log("DBSPOOL", "Database not available: " + mapped->error());
            return;
        }
        m_log("DBSPOOL", "Using file " + (*mapped)->path);
        in_force = (*mapped)->connection;
        m_log("DBSPOOL", "Mapped to ODBC: " + in_force);
    }
    m_database.connect(in_force);
}

} // namespace dovrel::rules
