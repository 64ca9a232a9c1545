#include "rules/database_session.h"

namespace dovrel::rules {

namespace {
constexpr int kConnectAttempts = 11;
}

DatabaseSession::DatabaseSession(RuleDatabaseConnector connector, LogFn log, Clock clock, ReconnectBackoff backoff)
    : m_connector(std::move(connector)), m_log(std::move(log)), m_clock(std::move(clock)), m_backoff(backoff) {}

std::chrono::steady_clock::time_point DatabaseSession::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

bool DatabaseSession::try_connect_once(std::string& error) {
    if (!m_connector) {
        error = "no database layer";
        return false;
    }
    auto db = m_connector(m_connection);
    if (!db) {
        error = db.error();
        return false;
    }
    m_db = std::move(*db);
    return true;
}

void DatabaseSession::after_connect() {
    m_log("DBSPOOL", "Database available");
    if (const std::string notice = m_db->connect_notice(); !notice.empty()) m_log("DBSPOOL", notice);
    m_next_wait = std::chrono::milliseconds(0);
    // Some drivers fail wide-character parameters; the SQL action then binds narrow types.
    auto probe = m_db->execute("select ? as result", {SqlParameter{"WVARCHAR", "=1="}});
    m_buggy_wchar = !probe.ok();
    if (m_buggy_wchar) m_log("DBSPOOL", "MyODBC-like wchar bug present: workaround enabled");
    if (m_on_connected) m_on_connected(*m_db);
}

bool DatabaseSession::connect(const std::string& connection) {
    m_db.reset();
    m_connection = connection;
    m_wanted = true;
    std::string error;
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        if (try_connect_once(error)) {
            after_connect();
            return true;
        }
        if (attempt < kConnectAttempts) {
            m_log("DBSPOOL", "Database not connected: " + error);
            m_log("DBSPOOL", std::to_string(kConnectAttempts - 1 - attempt) + " retries left");
        }
    }
    m_log("DBSPOOL", "Database not available: " + error);
    m_next_wait = m_backoff.first;
    m_next_attempt = now() + m_next_wait;
    return false;
}

void DatabaseSession::disconnect() {
    m_db.reset();
    m_wanted = false;
    m_buggy_wchar = false;
    m_connection.clear();
}

Result<SqlOutcome> DatabaseSession::execute(const std::string& sql, const std::vector<SqlParameter>& params) {
    if (!m_db && m_wanted && now() >= m_next_attempt) {
        std::string error;
        if (try_connect_once(error)) {
            after_connect();
        } else {
            m_log("DBSPOOL", "Database not connected: " + error);
            m_next_wait = std::min(m_next_wait.count() == 0 ? m_backoff.first : m_next_wait * 2, m_backoff.max);
            m_next_attempt = now() + m_next_wait;
        }
    }
    if (!m_db) return make_error("no database connection");
    auto outcome = m_db->execute(sql, params);
    if (outcome || !m_db->connection_lost()) return outcome;
    const bool retry = m_db->worth_one_retry();
    // A file found read-only on a fresh connection a moment ago: the connection stays (reads work).
    if (retry && now() < m_stale_until) return outcome;
    m_log("DBSPOOL", "Database not connected: " + outcome.error());
    m_db.reset();
    m_next_wait = std::chrono::milliseconds(0);
    m_next_attempt = now();  // the first try again is on the next use
    if (!retry) return outcome;
    // The file under the connection was replaced: a new connection opens the one now in its place,
    // and the statement, which did nothing, runs there once.
    std::string error;
    if (!try_connect_once(error)) {
        m_log("DBSPOOL", "Database not connected: " + error);
        m_next_wait = m_backoff.first;
        m_next_attempt = now() + m_next_wait;
        return outcome;
    }
    after_connect();
    auto again = m_db->execute(sql, params);
    if (again) {
        m_stale_wait = std::chrono::milliseconds(0);
    } else if (m_db->connection_lost() && m_db->worth_one_retry()) {
        // Refused again on a fresh connection: the file itself is read-only. The connection stays, and
        // such failures are not chased with a new connection each time, only within the back-off.
        m_stale_wait = std::min(m_stale_wait.count() == 0 ? m_backoff.first : m_stale_wait * 2, m_backoff.max);
        m_stale_until = now() + m_stale_wait;
    } else if (m_db->connection_lost()) {
        m_log("DBSPOOL", "Database not connected: " + again.error());
        m_db.reset();
    }
    return again;
}

} // namespace dovrel::rules
