#pragma once
// The web thread's settings (settings page w50soap) and the decision the service core takes on each
// configuration: start the web thread, keep it, replace it or stop it.

#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <optional>
#include <string>

namespace dovrel::web {

struct WebConfig {
    bool enable = false;
    std::string port = "8090";      // as written on the page; compared as text
    std::string bind = "127.0.0.1"; // listening address; "0.0.0.0" listens on all interfaces
};

// The defaults, each replaced by the page's field of that name when the page is present.
// Fails when enable is no boolean (Tcl's rules: 0/1, true/false, yes/no, on/off and prefixes).
Result<WebConfig> web_config_from_page(const std::optional<tcl::DictEntries>& page);

// The start arguments as a Tcl list: "-port <port> -ipaddr <bind>".
std::string web_start_arguments(const WebConfig& config);

enum class WebThreadAction {
    None,    // not running and not wanted
    Start,   // not running, wanted
    Keep,    // running with the same arguments
    Stop,    // running, no longer wanted
    Replace, // running with other arguments: stop and wait for its end, then start anew
};

// running_arguments: the start arguments of the running web thread, or nothing when none runs.
// A change of the page's other fields never touches a running thread.
WebThreadAction decide_web_thread(const std::optional<std::string>& running_arguments, const WebConfig& wanted);

// The port text as a TCP port number (0 picks a free port); fails for anything else.
Result<int> parse_port(const std::string& port);

} // namespace dovrel::web
