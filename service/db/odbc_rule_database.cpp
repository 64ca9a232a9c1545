#include "service/db/odbc_rule_database.h"

#include <algorithm>

namespace dovrel::service {

bool is_connection_failure(std::string_view diagnostics) {
    size_t start = 0;
    while (start <= diagnostics.size()) {
        size_t end = diagnostics.find('\n', start);
        std::string_view line = diagnostics.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.rfind("08", 0) == 0) return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

bool is_stale_database_file(std::string_view diagnostics) {
    return diagnostics.find("attempt to write a readonly database") != std::string_view::npos;
}

Result<rules::SqlOutcome> OdbcRuleDatabase::execute(const std::string& sql, const std::vector<rules::SqlParameter>& params) {
    // The old connection would still read the unlinked file and answer: only a new one sees the file
    // now in its place. The statement has done nothing, so the session may run it there.
    if (m_connection->database_file_replaced()) {
        m_lost = false;
        m_file_replaced = true;
        return make_error("database file " + m_connection->database_file().path() + " was replaced");
    }
    std::vector<odbc::Param> bound;
    bound.reserve(params.size());
    for (const auto& p : params) bound.push_back(odbc::Param{p.type_name, p.value});
    auto result = m_connection->run(sql, bound);
    if (!result) {
        m_lost = is_connection_failure(result.error());
        m_file_replaced = is_stale_database_file(result.error());
        return make_error(result.error());
    }
    m_lost = false;
    m_file_replaced = false;
    rules::SqlOutcome outcome;
    outcome.has_result_set = result->has_rows;
    outcome.column_count = static_cast<int>(result->column_count);
    outcome.rows_affected = result->row_count;
    outcome.rows.reserve(result->rows.size());
    for (const auto& row : result->rows) {
        std::vector<std::string> values;
        values.reserve(row.size());
        for (const auto& value : row) values.push_back(value.text());
        outcome.rows.push_back(std::move(values));
    }
    return outcome;
}

std::string OdbcRuleDatabase::connect_notice() const {
    if (!m_connection->time_limit_unenforced()) return {};
    return "Database statement time limit not applied: the connection's socket is not known";
}

rules::RuleDatabaseConnector odbc_rule_database_connector(std::function<int()> login_timeout_seconds,
                                                          std::function<int()> statement_timeout_seconds) {
    return [login_timeout_seconds, statement_timeout_seconds](
               const std::string& connection) -> Result<std::unique_ptr<rules::RuleDatabase>> {
        auto options = odbc::ConnectOptions::from_string(connection);
        // A server that drops packets must not hold the rules load (eleven tries) for minutes.
        const int seconds = login_timeout_seconds ? login_timeout_seconds() : kDefaultLoginTimeoutSeconds;
        if (seconds > 0) options.attributes.emplace_back("logintimeout", std::to_string(seconds));
        // Nor may one that stops answering in the middle of a statement hold the DB thread for good.
        const int statement_seconds =
            statement_timeout_seconds ? statement_timeout_seconds() : kDefaultStatementTimeoutSeconds;
        options.statement_time_limit = std::chrono::seconds(std::max(statement_seconds, 0));
        auto db = odbc::Connection::connect(std::move(options));
        if (!db) return make_error(db.error());
        std::shared_ptr<odbc::Connection> shared(std::move(*db));
        return std::unique_ptr<rules::RuleDatabase>(std::make_unique<OdbcRuleDatabase>(std::move(shared)));
    };
}

} // namespace dovrel::service
