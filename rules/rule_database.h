#pragma once
// What the rules need of a database connection, so that the ODBC layer plugs in behind it (and
// tests use a fake). The DB thread hands the rule host a connector that opens one connection from a
// connection string.

#include "runtime/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dovrel::rules {

// One bound parameter: its SQL type name as the database layer knows them (WVARCHAR, INTEGER, ...)
// and its value.
struct SqlParameter {
    std::string type_name;
    std::string value;
};

// A statement's outcome: the rows of a result set (each row its column values), or the number of
// rows affected when the statement produced none.
struct SqlOutcome {
    bool has_result_set = false;
    int column_count = 0;
    std::vector<std::vector<std::string>> rows;
    long long rows_affected = 0;
};

class RuleDatabase {
public:
    virtual ~RuleDatabase() = default;
    // Runs a statement with "?" markers bound to params in order; fails with the driver's diagnostic.
    virtual Result<SqlOutcome> execute(const std::string& sql, const std::vector<SqlParameter>& params) = 0;
    // After a failure: whether the connection itself is gone (for example SQLSTATE class 08),
    // so that it is opened again on next use.
    virtual bool connection_lost() const = 0;
    // After a failure that lost the connection: whether the statement certainly did nothing and a
    // new connection may well take it (the database file was replaced under the connection).
    virtual bool worth_one_retry() const { return false; }
    // A line for the log once the connection is made, when something about it needs telling (a
    // limit it runs without); empty when nothing does.
    virtual std::string connect_notice() const { return {}; }
};

// Opens one connection; fails with the driver's diagnostic text.
using RuleDatabaseConnector = std::function<Result<std::unique_ptr<RuleDatabase>>(const std::string& connection)>;

} // namespace dovrel::rules
