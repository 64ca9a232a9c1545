#pragma once
// The rule table's database connection ("db"): connected by the rule load with its retries and
// log lines, used by SQL actions, and opened again on next use when it was lost or never came up,
// no more often than a growing back-off allows.

#include "rules/rule_database.h"
#include "runtime/clock.h"
#include "runtime/log_sink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace dovrel::rules {

// How long a failed re-connection waits before the next try: first, doubling up to max.
struct ReconnectBackoff {
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds max{300000};
};

class DatabaseSession {
public:
    // Called after every successful connection (the first and each re-connection), with the
    // connection: the spool and the settings table hook in here.
    using ConnectedFn = std::function<void(RuleDatabase&)>;

    DatabaseSession(RuleDatabaseConnector connector, LogFn log, Clock clock = {}, ReconnectBackoff backoff = {});

    void set_connected_callback(ConnectedFn fn) { m_on_connected = std::move(fn); }

    // The load's connection: up to 11 attempts in a row, with the DBSPOOL lines. True when connected.
    bool connect(const std::string& connection);
    // Drops the connection and forgets the connection string (no re-connection until the next connect).
    void disconnect();

    bool connected() const { return m_db != nullptr; }     // hasconn
    bool buggy_wchar() const { return m_buggy_wchar; }     // db_buggy_wchar
    const std::string& connection_string() const { return m_connection; }

    // Runs a statement on the connection, opening it again first when it is gone and the back-off
    // allows. A failure that lost the connection drops it. The statement itself is repeated only
    // when it certainly did nothing (the database file was replaced): once, on a new connection; a
    // file that refuses the fresh connection too is tried again only within the back-off.
    Result<SqlOutcome> execute(const std::string& sql, const std::vector<SqlParameter>& params);

private:
    bool try_connect_once(std::string& error);
    void after_connect();
    std::chrono::steady_clock::time_point now() const;

    RuleDatabaseConnector m_connector;
    LogFn m_log;
    Clock m_clock;
    ReconnectBackoff m_backoff;
    ConnectedFn m_on_connected;
    std::unique_ptr<RuleDatabase> m_db;
    std::string m_connection;
    bool m_wanted = false;  // a load asked for a connection
    bool m_buggy_wchar = false;
    std::chrono::milliseconds m_next_wait{0};
    std::chrono::steady_clock::time_point m_next_attempt{};
    std::chrono::milliseconds m_stale_wait{0};
    std::chrono::steady_clock::time_point m_stale_until{};
};

} // namespace dovrel::rules
