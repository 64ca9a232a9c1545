#pragma once
// Process start-up helpers of the executable that need no GUI: standard channels, the Tcl panic
// hook and the texts of start-up failures.

#include <cstdarg>
#include <string>

namespace dovrel {

// Gives each of standard input, output and error that the process lacks (a closed descriptor) the
// null device, so that writes to them succeed and go nowhere.
void open_missing_std_fds();

// Shows a failure to the user: title and text. Must not return control to Tcl.
using FailureFn = void (*)(const std::string& title, const std::string& text);

inline constexpr const char* fatal_error_title = "Fatal Error in Wish";
inline constexpr const char* startup_failure_title = "Error in Corvane";
inline constexpr const char* startup_script_error_title = "Error in startup script";

// Installs Tcl's panic hook: the message is formatted printf-style (cut to 1023 characters), shown
// with fatal_error_title through show, and the process ends with exit code 1.
void install_panic_proc(FailureFn show);

// The printf-style panic text, cut to fit a 1024-byte buffer.
std::string format_panic(const char* format, std::va_list args);

// An error text for the startup-script box: longer than 1024 characters is cut there, " ..." appended.
std::string cut_error_text(const std::string& text);

} // namespace dovrel
