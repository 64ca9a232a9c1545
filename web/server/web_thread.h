#pragma once
// The web thread of a service process, as the service core creates, keeps, replaces and stops it:
// the HTTP server on the configured port and address, the document root, the SOAP services, and the
// access and error logs in the service's log folder.
//
//   WebThreadSetup setup;
//   setup.config = {enable, port, bind};             // runtime/web_settings.h
//   setup.log_folder = <the service's log folder>;
//   setup.documents = <htdocs of the executable's archive>;
//   setup.service_log = <LogFn of the main thread's log>;
//   setup.routes.push_back([svc](UrlDispatch& d) { svc->install(d); });  // SOAP services
//   auto thread = std::make_unique<WebThread>(std::move(setup));
//   thread->start();          // failures are in the service log already
//   ... thread.reset();       // stops the web thread and waits for its end

#include "runtime/log_sink.h"
#include "runtime/result.h"
#include "web/server/document_source.h"
#include "web/server/url_dispatch.h"
#include "runtime/web_settings.h"
#include "web/server/web_config.h"
#include "web/server/web_server.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dovrel::web {

struct WebThreadSetup {
    WebSettings config;
    std::string log_folder;
    std::shared_ptr<const DocumentSource> documents;
    LogFn service_log = null_log();
    std::string server_name;                 // empty: the machine's host name
    WebServerLimits limits;
    std::size_t max_document_bytes = 64 * 1024 * 1024;
    // Each installs its URL prefixes (a SOAP service: its description page, WSDL and endpoint).
    std::vector<std::function<void(UrlDispatch&)>> routes;
};

class WebThread {
public:
    explicit WebThread(WebThreadSetup setup);
    ~WebThread();
    WebThread(const WebThread&) = delete;
    WebThread& operator=(const WebThread&) = delete;

    // Opens the listener and starts serving. A failure (port taken, address not local, bad port) is
    // written to the service log under SOAP and returned; the object then serves nothing and stays
    // what the core keeps until the settings change.
    Status start();
    void stop();

    // The arguments it was created with ("-port P -ipaddr A"), what the core compares.
    const std::string& start_arguments() const { return m_arguments; }
    bool listening() const { return m_server != nullptr; }
    int port() const;
    std::shared_ptr<WebLogFiles> logs() const { return m_logs; }

private:
    WebThreadSetup m_setup;
    std::string m_arguments;
    std::shared_ptr<WebLogFiles> m_logs;
    std::unique_ptr<WebServer> m_server;
};

// The machine's host name (the server's name in self addresses).
std::string machine_host_name();

} // namespace dovrel::web
