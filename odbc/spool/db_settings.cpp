/*
 * Holds every setting as text in one name-to-value map: the constructor and reset lay down
 * defaults, and merge overlays the row read_settings_table returns, then puts back the default for
 * either interval that whole_number rejects. The getters parse the interval text again with
 * whole_number. read_settings_table prepares a named statement, keeps only the first row under
 * upper-cased column names, and drops the statement both before and after.
 */
#include "odbc/spool/db_settings.h"

#include "runtime/ascii_text.h"
#include "runtime/text.h"

#include <charconv>
#include <limits>

namespace dovrel::odbc::spool {

namespace {
constexpr const char* kStatement = "PERIODICSTATEMENT";
constexpr const char* kStatementInterval = "PERIODICSTATEMENTINTERVAL";
constexpr const char* kSpoolInterval = "SPOOLCHECKINTERVAL";
} // namespace

// One leading '+' and surrounding whitespace are accepted. from_chars must consume all the rest.
// Example: " +42 " gives 42, while "4x" and "3000000000" give nothing.
std::optional<int> whole_number(std::string_view text) {
    text = trim(text, " \t\n\v\f\r");
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    long long number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // The number is parsed as long long so that a value past 32 bits is caught here instead of
    // wrapping on the cast.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(number);
}

void DbSettings::reset() {
    m_values[kStatement] = "";
    m_values[kStatementInterval] = "0";
    m_values[kSpoolInterval] = "5";
}

// The row's names overwrite, and names absent from the row keep their earlier values. Example:
// SPOOLCHECKINTERVAL "abc" becomes "5".
void DbSettings::merge(const std::map<std::string, std::string>& row) {
    for (const auto& [name, value] : row) m_values[name] = value;
    if (!whole_number(m_values[kStatementInterval])) m_values[kStatementInterval] = "0";
    if (!whole_number(m_values[kSpoolInterval])) m_values[kSpoolInterval] = "5";
}

std::string DbSettings::value(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? std::string() : it->second;
}

int DbSettings::periodic_interval() const { return whole_number(value(kStatementInterval)).value_or(0); }

// The fallback equals reset's default.
int DbSettings::spool_check_interval() const { return whole_number(value(kSpoolInterval)).value_or(5); }

std::map<std::string, std::string> read_settings_table(Connection& db) {
    static const std::string kName = "dbGetSettings";
    std::map<std::string, std::string> row;
    (void)db.drop_statement(kName);  // a leftover of an earlier failure
    auto statement = db.make_statement(kName, "SELECT * FROM DovrelSettings");
    if (statement) {
        Statement* s = *statement;
        if (s->execute()) {
            auto names = s->column_names();
            auto first = s->fetch();
            // A fetch result that holds false means no row, so the map stays empty.
            if (names && first && *first) {
                const Row& values = **first;
                for (size_t i = 0; i < names->size() && i < values.size(); ++i) {
                    // NULL reads as the empty text, which no interval accepts.
                    row[ascii_upper((*names)[i])] = values[i].text();
                }
                // Further rows are read and ignored.
                for (auto more = s->fetch(); more && *more; more = s->fetch()) {
                }
            }
        }
    }
    (void)db.drop_statement(kName);
    return row;
}

} // namespace dovrel::odbc::spool
