#pragma once
// The web server's reading of its settings (runtime/web_settings.h). The service core reads them
// from the SOAP settings page and decides when to start, keep, replace or stop the server
// (bus/port_configuration.h, ServiceCore); this is only the server's side.

#include "runtime/result.h"

#include <string>

namespace dovrel::web {

// The port text as a TCP port number (0 picks a free port); fails for anything else.
Result<int> parse_port(const std::string& port);

} // namespace dovrel::web
