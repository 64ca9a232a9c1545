#pragma once
// How any text is shown in a line of the port's log, in the status line and on standard error. Every
// such line is made here, so that no text from outside (an SMS, a file name, a mail subject, another
// process's command line) can start a line that reads as an entry of its own, or send controls to the
// terminal or viewer that shows it.
//
// - A line break (CR LF, LF, or CR alone) inside a message ends the line; the next line is a
//   continuation line that starts with kLogContinuationIndent. An entry starts with its time stamp, so
//   a continuation line never reads as one.
// - Other control characters but tab are shown escaped: \x1b, \x07, \x00, \x7f; the C1 controls
//   (U+0080 to U+009F) as \u0085.
// - Valid UTF-8 is kept as it is; each byte that is not part of valid UTF-8 is shown as \xNN.
// - The status line is one line: there a line break is shown as \n.

#include <string>
#include <string_view>

namespace dovrel {

inline constexpr std::string_view kLogContinuationIndent = "    ";

// The message as the lines of one entry: each line break becomes line_end followed by the
// continuation indent; no line_end after the last line.
std::string log_message_text(std::string_view message, std::string_view line_end);

// One entry of the port's log with its CR LF: "<stamp> <TOPIC> message". The topic is shown on one line.
std::string log_entry(std::string_view stamp, std::string_view topic, std::string_view message);

// The text on one line (the status line, the tray's tooltip): a line break is shown as \n.
std::string one_line_text(std::string_view text);

// A message for standard error with its LF, continuation lines indented.
std::string error_output_line(std::string_view message);

// Writes error_output_line(message) to standard error at once.
void print_error_output(std::string_view message);

} // namespace dovrel
