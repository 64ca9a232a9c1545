#pragma once
// The DB thread's background errors: two BGERROR lines, the message, then "DB thread - " and the
// message again (C++ keeps no stack trace to add).

#include "runtime/log_sink.h"

#include <exception>
#include <functional>
#include <string>

namespace dovrel::odbc::spool {

inline void log_background_error(const LogFn& log, const std::string& message) {
    log("BGERROR", message);
    log("BGERROR", "DB thread - " + message);
}

// Runs fn from a timer of the DB thread; an exception that escapes it is logged, not fatal.
inline void run_guarded(const LogFn& log, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log_background_error(log, e.what());
    } catch (...) {
        log_background_error(log, "unknown error");
    }
}

} // namespace dovrel::odbc::spool
