#pragma once
// One ODBC environment handle (ODBC 3 behaviour) with the driver and data-source lists.
// Thread-affine: each thread uses its own default environment (thread_default()).

#include "runtime/result.h"

#include <sql.h>

#include <memory>
#include <string>
#include <vector>

namespace dovrel::odbc {

struct DriverInfo {
    std::string description;
    std::vector<std::string> attributes; // "keyword=value"
};

struct DataSourceInfo {
    std::string name;
    std::string description;
};

enum class DataSourceScope { all, user, system };

class Environment {
public:
    // A new environment; fails with the driver manager's diagnostics.
    static Result<std::shared_ptr<Environment>> create();
    // The calling thread's environment, made on first need and kept for the thread's life.
    static Result<std::shared_ptr<Environment>> thread_default();

    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    SQLHENV handle() const { return m_handle; }

    Result<std::vector<DriverInfo>> drivers() const;
    Result<std::vector<DataSourceInfo>> data_sources(DataSourceScope scope = DataSourceScope::all) const;

private:
    explicit Environment(SQLHENV handle) : m_handle(handle) {}
    SQLHENV m_handle = SQL_NULL_HENV;
};

} // namespace dovrel::odbc
