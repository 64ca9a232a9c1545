/*
 * Reads a handle's ODBC diagnostic records and turns them into the one shared text form.
 * read_diagnostics asks SQLGetDiagRec for record 1, 2, and so on until a call does not succeed,
 * and retries a record once with a larger buffer when its message did not fit. diagnostics_text
 * joins the records, and failure_text combines the two with a fallback for a driver that left no
 * record.
 */
#include "odbc/diagnostics.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace dovrel::odbc {

std::vector<DiagRecord> read_diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::vector<DiagRecord> records;
    // A null handle has no records, so failure_text then falls back to its generic text.
    if (!handle) return records;
    // Records are numbered from 1, and the loop ends at the first number not answered with
    // success, which is normally SQL_NO_DATA past the last record.
    for (SQLSMALLINT number = 1;; ++number) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::string message(1024, '\0');
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handle_type, handle, number, state, &native,
                                     reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        if (!succeeded(rc)) break;
        // length counts the whole message without its terminator, so a length equal to the buffer
        // size means the last character was already lost to the NUL.
        if (length >= static_cast<SQLSMALLINT>(message.size())) {
            // The message did not fit: ask again with room for all of it.
            message.assign(static_cast<size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(handle_type, handle, number, state, &native,
                               reinterpret_cast<SQLCHAR*>(message.data()),
                               static_cast<SQLSMALLINT>(message.size()), &length);
            if (!succeeded(rc)) break;
        }
        // Keeps the reported length, never more than the buffer minus its terminator and never
        // below 0: length 40 in a 1024-character buffer keeps 40 characters.
        message.resize(std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1));
        while (!message.empty() && message.back() == '\0') message.pop_back();
        const char* state_text = reinterpret_cast<const char*>(state);
        // The state buffer holds five characters and a NUL, and strnlen stops a short state at its
        // NUL.
        records.push_back({std::string(state_text, strnlen(state_text, 5)), static_cast<int>(native),
                           std::move(message)});
    }
    return records;
}

std::string diagnostics_text(const std::vector<DiagRecord>& records) {
    std::string text;
    for (const DiagRecord& record : records) {
        if (!text.empty()) text += '\n';
        text += record.sqlstate + "/" + std::to_string(record.native_error) + ": " + record.message;
    }
    return text;
}

std::string failure_text(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view function, SQLRETURN rc) {
    std::string text = diagnostics_text(read_diagnostics(handle_type, handle));
    if (text.empty()) text = std::string(function) + " failed (return code " + std::to_string(rc) + ")";
    return text;
}

} // namespace dovrel::odbc
