/*
 * Owns an ODBC environment handle and lists the drivers and data sources the driver manager knows
 * through it. create allocates the handle and sets ODBC 3 behaviour, and thread_default keeps one
 * such environment per thread. Both listings walk the driver manager's entries with a first fetch
 * and then next fetches into fixed buffers. When an entry did not fit, they grow the buffers and
 * start the whole listing over, so that texts below the size cap arrive whole.
 */
#include "odbc/environment.h"

#include "odbc/diagnostics.h"
#include "runtime/text.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

namespace dovrel::odbc {

Result<std::shared_ptr<Environment>> Environment::create() {
    SQLHENV handle = SQL_NULL_HENV;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
    if (!succeeded(rc)) {
        return make_error("SQLAllocHandle failed (return code " + std::to_string(rc) + ")");
    }
    // The shared_ptr owns the handle from here on, so the error return below frees it through the
    // destructor.
    std::shared_ptr<Environment> env(new Environment(handle));
    // The ODBC version has to be set on an environment before connections are allocated on it.
    rc = SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(rc)) return make_error(failure_text(SQL_HANDLE_ENV, handle, "SQLSetEnvAttr", rc));
    return env;
}

Result<std::shared_ptr<Environment>> Environment::thread_default() {
    // One environment per thread, freed when the thread ends; a failed creation leaves it empty,
    // so the next call tries again.
    thread_local std::shared_ptr<Environment> env;
    if (!env) {
        auto made = create();
        if (!made) return made;
        env = std::move(*made);
    }
    return env;
}

Environment::~Environment() {
    if (m_handle) SQLFreeHandle(SQL_HANDLE_ENV, m_handle);
}

namespace {

// Each SQLWCHAR is narrowed to one char16_t and read as a UTF-16 unit, taking at most units of
// them and never reading past the buffer.
std::string wide_to_utf8(const std::vector<SQLWCHAR>& buffer, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units && i < buffer.size(); ++i) text.push_back(static_cast<char16_t>(buffer[i]));
    return utf16_to_utf8(text);
}

// When a listing call reported a text longer than its buffer, the buffer becomes twice that length
// (plus the terminator) and the listing starts again from the first entry.
bool grown_to_fit(SQLSMALLINT& first_size, SQLSMALLINT first_length, SQLSMALLINT& second_size,
                  SQLSMALLINT second_length) {
    // The cap keeps the doubled size within SQLSMALLINT (15999 * 2 + 2 = 32000); a length at or
    // above it stops growth, and the entry is taken as it came.
    constexpr SQLSMALLINT k_largest = 16000;
    if (first_length >= k_largest || second_length >= k_largest) return false;
    bool grown = false;
    for (auto [size, length] : {std::pair{&first_size, first_length}, std::pair{&second_size, second_length}}) {
        // A length below the size fitted together with its terminator; length 256 in a 256-unit
        // buffer did not, and the size becomes 514.
        if (length < *size) continue;
        *size = static_cast<SQLSMALLINT>(length * 2 + 2);
        grown = true;
    }
    return grown;
}

} // namespace

Result<std::vector<DriverInfo>> Environment::drivers() const {
    SQLSMALLINT description_size = 256;
    SQLSMALLINT attribute_size = 2048;
    for (;;) {
        std::vector<DriverInfo> list;
        std::vector<SQLWCHAR> description(static_cast<size_t>(description_size));
        std::vector<SQLWCHAR> attributes(static_cast<size_t>(attribute_size));
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        bool restart = false;
        for (;;) {
            SQLSMALLINT description_length = 0;
            SQLSMALLINT attribute_length = 0;
            // Cleared each time so that the NUL scans below never see text left from an earlier,
            // longer entry.
            std::fill(description.begin(), description.end(), 0);
            std::fill(attributes.begin(), attributes.end(), 0);
            const SQLRETURN rc = SQLDriversW(m_handle, direction, description.data(), description_size,
                                             &description_length, attributes.data(), attribute_size,
                                             &attribute_length);
            if (rc == SQL_NO_DATA) break;
            if (!succeeded(rc)) return make_error(failure_text(SQL_HANDLE_ENV, m_handle, "SQLDriversW", rc));
            // Any growth discards the entries read so far, and the listing restarts from
            // SQL_FETCH_FIRST with the larger buffers.
            if (grown_to_fit(description_size, description_length, attribute_size, attribute_length)) {
                restart = true;
                break;
            }
            // A warning whose lengths all fit is still taken as possible truncation: both buffers
            // grow by half (2048 units become 3072) and the listing restarts, until either size
            // reaches 16000.
            if (rc == SQL_SUCCESS_WITH_INFO && description_size < 16000 && attribute_size < 16000) {
                description_size = static_cast<SQLSMALLINT>(description_size * 3 / 2);
                attribute_size = static_cast<SQLSMALLINT>(attribute_size * 3 / 2);
                restart = true;
                break;
            }
            DriverInfo info;
            size_t end = 0;
            while (end < description.size() && description[end]) ++end;
            info.description = wide_to_utf8(description, end);
            // keyword=value strings, each NUL-terminated, the list ended by a second NUL.
            size_t start = 0;
            // Splits at each NUL; a NUL straight after the previous one (i == start) ends the
            // list, so an all-zero buffer gives no attributes.
            for (size_t i = 0; i < attributes.size(); ++i) {
                if (attributes[i] != 0) continue;
                if (i == start) break;
                std::vector<SQLWCHAR> piece(attributes.begin() + static_cast<long>(start), attributes.begin() + static_cast<long>(i));
                info.attributes.push_back(wide_to_utf8(piece, piece.size()));
                start = i + 1;
            }
            list.push_back(std::move(info));
            direction = SQL_FETCH_NEXT;
        }
        // Only a pass that ran to SQL_NO_DATA without asking for a restart returns its list.
        if (!restart) return list;
    }
}

Result<std::vector<DataSourceInfo>> Environment::data_sources(DataSourceScope scope) const {
    SQLSMALLINT name_size = 256;
    SQLSMALLINT description_size = 2048;
    for (;;) {
        std::vector<DataSourceInfo> list;
        std::vector<SQLCHAR> name(static_cast<size_t>(name_size));
        std::vector<SQLCHAR> description(static_cast<size_t>(description_size));
        // The user and system scopes start at their own first entry, and SQL_FETCH_NEXT then stays
        // within that scope.
        SQLUSMALLINT direction = scope == DataSourceScope::all    ? SQL_FETCH_FIRST
                                 : scope == DataSourceScope::user ? SQL_FETCH_FIRST_USER
                                                                  : SQL_FETCH_FIRST_SYSTEM;
        bool restart = false;
        for (;;) {
            SQLSMALLINT name_length = 0;
            SQLSMALLINT description_length = 0;
            std::fill(name.begin(), name.end(), 0);
            std::fill(description.begin(), description.end(), 0);
            const SQLRETURN rc = SQLDataSources(m_handle, direction, name.data(), name_size, &name_length,
                                                description.data(), description_size, &description_length);
            if (rc == SQL_NO_DATA) break;
            if (!succeeded(rc)) return make_error(failure_text(SQL_HANDLE_ENV, m_handle, "SQLDataSources", rc));
            if (grown_to_fit(name_size, name_length, description_size, description_length)) {
                restart = true;
                break;
            }
            // Both texts are read as C strings up to their first NUL, which the cleared buffers
            // supply.
            list.push_back({reinterpret_cast<const char*>(name.data()), reinterpret_cast<const char*>(description.data())});
            direction = SQL_FETCH_NEXT;
        }
        if (!restart) return list;
    }
}

} // namespace dovrel::odbc
