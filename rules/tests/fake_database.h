#pragma once
// A stand-in for the ODBC layer: a connector whose connections record statements, and knobs to make
// connecting fail or a connection get lost.

#include "rules/rule_database.h"

#include <memory>
#include <string>
#include <vector>

namespace dovrel::rules::test {

struct FakeDatabaseState {
    int connect_attempts = 0;
    int fail_connects = 0;            // the next n attempts fail
    std::string connect_error = "[unixODBC] Data source name not found";
    std::vector<std::string> connections;  // connection strings of the successful connects
    std::vector<std::string> statements;
    bool fail_wchar_probe = false;
    bool lose_on_next_statement = false;
    bool read_only_file = false;  // writes ("insert ...") are refused as SQLite refuses them
    std::string connect_notice;   // what each connection has to tell once it is made
};

class FakeDatabase : public RuleDatabase {
public:
    explicit FakeDatabase(std::shared_ptr<FakeDatabaseState> state) : m_state(std::move(state)) {}
    Result<SqlOutcome> execute(const std::string& sql, const std::vector<SqlParameter>& params) override {
        m_state->statements.push_back(sql);
        m_lost = false;
        if (m_state->lose_on_next_statement) {
            m_state->lose_on_next_statement = false;
            m_lost = true;
            return make_error("[08S01] Communication link failure");
        }
        if (m_state->read_only_file && sql.rfind("insert", 0) == 0) {
            m_lost = true;
            return make_error("HY000/8: attempt to write a readonly database");
        }
        if (m_state->fail_wchar_probe && !params.empty() && params[0].type_name == "WVARCHAR") {
            return make_error("Optional feature not implemented");
        }
        SqlOutcome outcome;
        outcome.rows_affected = 1;
        return outcome;
    }
    bool connection_lost() const override { return m_lost; }
    bool worth_one_retry() const override { return m_lost && m_state->read_only_file; }
    std::string connect_notice() const override { return m_state->connect_notice; }

private:
    std::shared_ptr<FakeDatabaseState> m_state;
    bool m_lost = false;
};

inline RuleDatabaseConnector fake_connector(std::shared_ptr<FakeDatabaseState> state) {
    return [state](const std::string& connection) -> Result<std::unique_ptr<RuleDatabase>> {
        ++state->connect_attempts;
        if (state->fail_connects > 0) {
            --state->fail_connects;
            return make_error(state->connect_error);
        }
        state->connections.push_back(connection);
        return std::unique_ptr<RuleDatabase>(std::make_unique<FakeDatabase>(state));
    };
}

} // namespace dovrel::rules::test
