#pragma once
// The web server's settings as the SOAP settings page gives them: the service core derives them from
// the page (bus/port_configuration.h) and the web thread listens by them (web/server/web_thread.h).

#include "runtime/settings_table.h"

#include <string>

namespace dovrel {

struct WebSettings {
    bool enable = false;
    std::string port{settings::soap::kPort.default_value};  // as written on the page; compared as text
    std::string bind{settings::soap::kBind.default_value};  // listening address; "0.0.0.0" listens on all interfaces
    // The start arguments as a Tcl list, "-port <port> -ipaddr <bind>": a running web server was
    // started with them, and a change restarts it.
    std::string arguments() const;
};

} // namespace dovrel
