/*
 * Builds the service's HTTP server from a WebThreadSetup and replaces it on each start. start
 * parses the configured port, opens the listener, fills a UrlDispatch (the document root at "/"
 * when documents are given, then each route in order), opens log files named by the bound port,
 * and hands all of it to a new WebServer. A failure is written to the service log under SOAP and
 * returned. m_server is set only after the server has started, so listening() tells whether it
 * serves, and stop (also run by start and the destructor) destroys it.
 */
#include "web/server/web_thread.h"

#include "web/server/static_documents.h"

#include <unistd.h>
#include <sys/socket.h>

namespace dovrel::web {

std::string machine_host_name() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so a truncated name still
    // ends; a failing call or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

WebThread::WebThread(WebThreadSetup setup)
    : m_setup(std::move(setup)), m_arguments(m_setup.config.arguments()) {
    if (m_setup.server_name.empty()) {
        m_setup.server_name = machine_host_name();
    }
}

WebThread::~WebThread() { stop(); }

int WebThread::port() const { return m_server ? m_server->port() : 0; }

Status WebThread::start() {
    // Any running server goes first, so a start that fails afterwards leaves nothing serving.
    stop();
    const WebSettings& config = m_setup.config;
    auto fail = [&](const std::string& why) -> Status {
        std::string text = "Web server " + m_setup.server_name + " cannot listen on " + config.bind + " port " +
                           config.port + ": " + why;
        m_setup.service_log("SOAP", text);
        return make_error(text);
    };
    auto port = parse_port(config.port);
    if (!port) {
        return fail(port.error());
    }
    auto listener = open_listener(config.bind, *port);
    if (!listener) {
        return fail(listener.error());
    }
    UrlDispatch dispatch;
    if (m_setup.documents) {
        dispatch.add("/", static_documents_handler(m_setup.documents, m_setup.max_document_bytes));
    }
    for (const auto& route : m_setup.routes) {
        route(dispatch);
    }
    // The log names carry the port actually bound (port 0 in tests picks one).
    m_logs = std::make_shared<WebLogFiles>(m_setup.log_folder, listener_port(*listener));
    if (auto opened = m_logs->open(); !opened) {
        // Served without logs; the service log says why.
        m_setup.service_log("SOAP", "Web server log: " + opened.error());
    }
    auto server = std::make_unique<WebServer>(std::move(dispatch), m_logs, m_setup.server_name, m_setup.limits);
    if (auto started = server->start(*listener); !started) {
        return fail(started.error());
    }
    // Only a started server is kept; on failure the local one is destroyed on return.
    m_server = std::move(server);
    return ok_status();
}

void WebThread::stop() { m_server.reset(); }

} // namespace dovrel::web
