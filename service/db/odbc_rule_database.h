#pragma once
// The rules' database connection over the ODBC layer. The connection itself is shared with the
// spools, which hold it weakly: when the rules drop it (re-read, shutdown, lost connection) the
// spools see it gone.

#include "odbc/connection.h"
#include "rules/rule_database.h"

#include <functional>
#include <memory>

namespace dovrel::service {

class OdbcRuleDatabase : public rules::RuleDatabase {
public:
    explicit OdbcRuleDatabase(std::shared_ptr<odbc::Connection> connection) : m_connection(std::move(connection)) {}

    Result<rules::SqlOutcome> execute(const std::string& sql, const std::vector<rules::SqlParameter>& params) override;
    bool connection_lost() const override { return m_lost || m_file_replaced || m_connection->cut_by_time_limit(); }
    bool worth_one_retry() const override { return m_file_replaced; }
    std::string connect_notice() const override;

    const std::shared_ptr<odbc::Connection>& connection() const { return m_connection; }

private:
    std::shared_ptr<odbc::Connection> m_connection;
    bool m_lost = false;
    bool m_file_replaced = false;
};

// Whether a diagnostics text ("<SQLSTATE>/<native>: <message>" lines) says the connection is gone
// (SQLSTATE class 08).
bool is_connection_failure(std::string_view diagnostics);
// Besides a file the connection finds replaced before each statement: whether the diagnostics say the
// connection's database file was replaced (deleted and created again, or renamed
// over) or made read-only: SQLite then refuses every write on the connection it had open, while a
// new connection opens the file now in its place.
bool is_stale_database_file(std::string_view diagnostics);

// How long one connection attempt may take when nothing says otherwise.
inline constexpr int kDefaultLoginTimeoutSeconds = 15;
// How long one statement may take when nothing says otherwise: a server that stops answering holds
// the DB thread (rules, spools, mail server) no longer than this.
inline constexpr int kDefaultStatementTimeoutSeconds = 30;

// Opens one ODBC connection from a connection string, each attempt limited to the login time-out
// that login_timeout_seconds gives at that moment (0: the driver's own; empty: the default), and
// each statement on it to statement_timeout_seconds (0: no limit; empty: the default).
rules::RuleDatabaseConnector odbc_rule_database_connector(std::function<int()> login_timeout_seconds = {},
                                                          std::function<int()> statement_timeout_seconds = {});

} // namespace dovrel::service
