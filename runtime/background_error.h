#pragma once
// A worker thread's background errors: an exception that escapes a unit of work is logged, not fatal.
// Each is two BGERROR lines, the message, then "<thread> thread - " and the stack trace: a Tcl error
// has one (its errorInfo, which begins with the message); C++ keeps none, so there the message again.

#include "runtime/log_sink.h"

#include <exception>
#include <string>
#include <string_view>

namespace dovrel {

inline void log_background_error(const LogFn& log, std::string_view thread, const std::string& message,
                                 std::string_view trace) {
    log("BGERROR", message);
    log("BGERROR", std::string(thread) + " thread - " + std::string(trace));
}

inline void log_background_error(const LogFn& log, std::string_view thread, const std::string& message) {
    log_background_error(log, thread, message, message);
}

// Runs fn; an exception that escapes it is logged as a background error of thread ("DB", "COMM").
// False when fn threw.
template <typename Fn>
bool run_guarded(const LogFn& log, std::string_view thread, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        log_background_error(log, thread, e.what());
    } catch (...) {
        log_background_error(log, thread, "unknown error");
    }
    return false;
}

} // namespace dovrel
