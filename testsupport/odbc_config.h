#pragma once
// An ODBC configuration of the test process's own: ODBCSYSINI and ODBCINI point into the scratch
// folder, whose odbcinst.ini names the drivers the tests use ("SQLite3", "PostgreSQL Unicode",
// "PostgreSQL ANSI") by absolute path, so no test reads or changes the machine's data sources.

#include <string>
#include <utility>
#include <vector>

namespace dovrel::test {

// Writes the configuration once and sets the two variables; returns the folder. Call it before the
// first ODBC call of the process (PostgresServer::shared() and the test fixtures do).
const std::string& install_odbc_config();

// Adds (or replaces) a user data source in the isolated odbc.ini.
void add_odbc_data_source(const std::string& name, const std::string& driver,
                          const std::vector<std::pair<std::string, std::string>>& attributes);

// A connection string for a SQLite database file through the embedded-default driver.
std::string sqlite_connection_string(const std::string& database_path);

} // namespace dovrel::test
