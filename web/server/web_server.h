#pragma once
// The embedded HTTP server: libmicrohttpd with one internal polling thread, which is the web thread.
// Requests are served one at a time in that thread, dispatched by URL prefix.

#include "runtime/repeated_line_filter.h"
#include "runtime/result.h"
#include "web/server/url_dispatch.h"
#include "web/server/web_log_files.h"

#include <chrono>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace dovrel::web {
class RequestDeadlines;
}

namespace dovrel::web {

struct WebServerLimits {
    std::size_t max_header_bytes = 32 * 1024;  // request line and headers together
    std::size_t max_body_bytes = 1024 * 1024;  // larger bodies are refused with 413
    unsigned idle_timeout_seconds = 60;        // an idle connection is closed after this
    unsigned max_connections = 64;
    // One client address may hold only this many connections, so it cannot take them all. A newcomer
    // that finds its address's share or every place taken makes the oldest connection (of the address,
    // or of all) give way once that one has run for yield_after.
    unsigned max_connections_per_address = 8;
    std::chrono::milliseconds yield_after = std::chrono::seconds(2);
    // A request's head and body must have arrived within this time from the connection's start: a client
    // that trickles bytes (each one resetting the idle timeout) is cut off.
    std::chrono::milliseconds request_deadline = std::chrono::seconds(20);
};

// Opens a listening TCP socket on address:port (port 0 picks a free one). The error names the cause.
Result<int> open_listener(const std::string& address, int port);
// The port a listening socket is bound to (0 when unknown).
int listener_port(int listener);

class WebServer {
public:
    // logs may be null (no log files).
    WebServer(UrlDispatch dispatch, std::shared_ptr<WebLogFiles> logs, std::string server_name,
              WebServerLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Serves on listener (taken over: closed by stop) from a new web thread.
    Status start(int listener);
    // Ends the web thread and closes the listener and every connection; waits for the end.
    void stop();

    int port() const { return m_context.port; }

private:
    struct Impl;
    friend struct Impl;
    UrlDispatch m_dispatch;
    std::shared_ptr<WebLogFiles> m_logs;
    ServerContext m_context;
    WebServerLimits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<RequestDeadlines> m_deadlines;
    RepeatedLineFilter m_error_filter;  // used in the web thread only
};

} // namespace dovrel::web
