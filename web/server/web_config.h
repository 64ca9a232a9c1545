#pragma once
// The web thread's settings as the web server takes them. The service core reads them from the
// SOAP settings page and decides when to start, keep, replace or stop the server
// (bus/port_configuration.h, ServiceCore); this is only the server's side.

#include "runtime/result.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"

#include <optional>
#include <string>

namespace dovrel::web {

struct WebConfig {
    bool enable = false;
    std::string port{settings::soap::kPort.default_value};  // as written on the page; compared as text
    std::string bind{settings::soap::kBind.default_value};  // listening address; "0.0.0.0" listens on all interfaces
};

// The start arguments as a Tcl list: "-port <port> -ipaddr <bind>".
std::string web_start_arguments(const WebConfig& config);

// The port text as a TCP port number (0 picks a free port); fails for anything else.
Result<int> parse_port(const std::string& port);

} // namespace dovrel::web
