#pragma once
// The web server of a service process as the service core sees it: the web thread serving the
// document root and the SOAP service DOVREL, and the relayed messages that reach that service.
// Destroying it stops the web thread and waits for its end; the service's state goes with it.

#include "bus/worker_services.h"
#include "bus/workers.h"
#include "web/dovrel/dovrel_soap_service.h"
#include "web/server/web_thread.h"

#include <functional>
#include <memory>

namespace dovrel::web::dovrel_soap {

struct DovrelWebSetup {
    WebSettings config;
    std::string log_folder;
    std::shared_ptr<const DocumentSource> documents;  // may be null: no static documents
    DovrelServiceSettings service;
    std::string server_name;                          // empty: the machine's host name
};

class DovrelWebWorker : public service::WebWorker {
public:
    DovrelWebWorker(DovrelWebSetup setup, service::WebServices services);
    // The main thread's record of the session; before start(), so that no request sees less.
    void take_over(const service::SoapHandover& handover) { m_service->take_over(handover); }
    ~DovrelWebWorker() override;

    // Opens the listener; a failure is in the service log already.
    Status start();
    int port() const { return m_thread->port(); }

    void incoming_sms(const IncomingRecord& record) override { m_service->incoming_sms(record); }
    void soap_confirm(const std::string& key, SendStatus status) override { m_service->soap_confirm(key, status); }
    void soap_recovered(const std::vector<std::string>& keys) override { m_service->soap_recovered(keys); }
    void soap_statistics_set(const std::string& key, long long value) override {
        m_service->statistics_set(key, value);
    }

    // A started server whose outward messages go to services; it takes over the session before it
    // listens.
    static Result<std::shared_ptr<service::WebWorker>> create(service::WebServices services, DovrelWebSetup setup,
                                                              const service::SoapHandover& handover = {});

private:
    // Declared first so that it is destroyed after the thread that calls into it.
    std::unique_ptr<DovrelSoapService> m_service;
    std::unique_ptr<WebThread> m_thread;
};

// What the service core's web factory runs: a server with the page's settings, the executable's
// htdocs, and its logs beside the service log (in the folder of spool_base).
Result<std::shared_ptr<service::WebWorker>> start_web_worker(const std::string& spool_base,
                                                             service::WebServices services,
                                                             const WebSettings& settings,
                                                             const service::SoapHandover& handover);

} // namespace dovrel::web::dovrel_soap
