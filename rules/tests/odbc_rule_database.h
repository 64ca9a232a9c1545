/*
 * Adapts an odbc::Connection to the RuleDatabase interface. execute turns each SqlParameter into
 * an odbc::Param, runs the statement, and copies the result into a SqlOutcome, with each cell kept
 * as its text. odbc_connector returns a connector that parses the connection string into
 * ConnectOptions, connects, and wraps the connection in an OdbcRuleDatabase, which then owns it.
 */
#pragma once
// The rules' database interface over the ODBC layer, for tests that reach real databases.

#include "odbc/connection.h"
#include "rules/rule_database.h"

#include <memory>

namespace dovrel::rules::test {

class OdbcRuleDatabase : public RuleDatabase {
public:
    explicit OdbcRuleDatabase(std::unique_ptr<odbc::Connection> connection) : m_connection(std::move(connection)) {}

    Result<SqlOutcome> execute(const std::string& sql, const std::vector<SqlParameter>& params) override {
        std::vector<odbc::Param> bound;
        for (const auto& p : params) bound.push_back(odbc::Param{p.type_name, p.value});
        auto result = m_connection->run(sql, bound);
        // A failed run passes its error on unchanged, before any outcome is built.
        if (!result) return make_error(result.error());
        SqlOutcome outcome;
        outcome.has_result_set = result->has_rows;
        outcome.column_count = static_cast<int>(result->column_count);
        outcome.rows_affected = result->row_count;
        for (const auto& row : result->rows) {
            std::vector<std::string> values;
            for (const auto& value : row) values.push_back(value.text());
            outcome.rows.push_back(std::move(values));
        }
        return outcome;
    }
    // Returns false in every case, whatever state the connection is in.
    bool connection_lost() const override { return false; }

private:
    std::unique_ptr<odbc::Connection> m_connection;
};

inline RuleDatabaseConnector odbc_connector() {
    return [](const std::string& connection) -> Result<std::unique_ptr<RuleDatabase>> {
        auto db = odbc::Connection::connect(odbc::ConnectOptions::from_string(connection));
        // A failed connect yields the ODBC error in place of a database.
        if (!db) return make_error(db.error());
        return std::unique_ptr<RuleDatabase>(std::make_unique<OdbcRuleDatabase>(std::move(*db)));
    };
}

} // namespace dovrel::rules::test
