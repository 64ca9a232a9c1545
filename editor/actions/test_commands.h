#pragma once
// The command lines the test dialogs send to a running desktop service, built with Tcl's list
// rules so that blanks and braces in a sender or text reach the service unchanged.

#include <string>

namespace dovrel::editor {

// The IPC server of the desktop service of a port ("COM3" -> "dovrel.COM3"; names ignore case).
std::string desktop_service_server(const std::string& port_name);

// The local time as "%Y/%m/%d %H:%M:%S".
std::string test_timestamp_now();

// "::pass_incoming {text <message> peer <sender> timestamp <time> smsc 0000000000}"
std::string fake_incoming_command(const std::string& sender, const std::string& message, const std::string& timestamp);

// "::pass_outgoing {<recipient> <message>}"
std::string send_now_command(const std::string& recipient, const std::string& message);

} // namespace dovrel::editor
