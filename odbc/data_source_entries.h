#pragma once
// The entries of a data source in odbc.ini (user or system), which a driver reads when it is
// connected by the data source's name alone.

#include <string>

namespace dovrel::odbc {

// The data source's entries as a connection string ("Servername=db;Port=5433;..."); empty when the
// data source has none.
std::string data_source_entries(const std::string& dsn);

} // namespace dovrel::odbc
