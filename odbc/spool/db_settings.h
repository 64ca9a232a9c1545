#pragma once
// db_settings: the values of the settings table DovrelSettings that the DB thread works with (the
// spool scan interval and the periodic statement), plus any further column of the table's first row.

#include "odbc/connection.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::odbc::spool {

class DbSettings {
public:
    DbSettings() { reset(); }

    // PERIODICSTATEMENT "", PERIODICSTATEMENTINTERVAL 0, SPOOLCHECKINTERVAL 5; other names stay.
    void reset();
    // Merges a row of the settings table (upper-cased names) and validates the two intervals.
    void merge(const std::map<std::string, std::string>& row);

    std::string periodic_statement() const { return value("PERIODICSTATEMENT"); }
    int periodic_interval() const;     // seconds; 0 = off
    int spool_check_interval() const;  // seconds
    std::string value(const std::string& name) const;
    const std::map<std::string, std::string>& values() const { return m_values; }

private:
    std::map<std::string, std::string> m_values;
};

// A whole number as the settings table allows it: blanks around it, 32 bits; else nothing.
std::optional<int> whole_number(std::string_view text);

// get_settings_db: the first row of DovrelSettings, names upper-cased; empty when the table is
// missing, empty or unreadable. The transient statement dbGetSettings is dropped in every case.
std::map<std::string, std::string> read_settings_table(Connection& db);

} // namespace dovrel::odbc::spool
