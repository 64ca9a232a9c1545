/*
 * Builds the web worker: a DovrelSoapService with a fresh epoch, and a web thread configured from
 * the setup whose route installs that service's SOAP endpoint. create takes over the main thread's
 * session record before starting the listener, so no request sees the service without it.
 * start_web_worker derives the log folder and identifier file from the spool base and adds the
 * executable's htdocs.
 */
#include "web/dovrel/dovrel_web_worker.h"

#include "web/dovrel/archive_document_source.h"

#include <filesystem>

namespace dovrel::web::dovrel_soap {

DovrelWebWorker::DovrelWebWorker(DovrelWebSetup setup, service::WebServices services) {
    // Copied before services is moved into the SOAP service, because the thread needs it as its
    // service log.
    LogFn log = services.log;
    m_service = std::make_unique<DovrelSoapService>(setup.service, std::move(services), DovrelSoapService::next_epoch());
    WebThreadSetup thread;
    thread.config = setup.config;
    thread.log_folder = setup.log_folder;
    thread.documents = setup.documents;
    thread.service_log = log;
    thread.server_name = setup.server_name;
    auto soap = m_service->soap();
    thread.routes.push_back([soap](UrlDispatch& dispatch) { install_soap_service(soap, dispatch); });
    m_thread = std::make_unique<WebThread>(std::move(thread));
}

// Stops the thread explicitly before m_service is destroyed, since the thread's routes call into
// it.
DovrelWebWorker::~DovrelWebWorker() { m_thread.reset(); }

Status DovrelWebWorker::start() { return m_thread->start(); }

Result<std::shared_ptr<service::WebWorker>> DovrelWebWorker::create(service::WebServices services,
                                                                    DovrelWebSetup setup,
                                                                    const service::SoapHandover& handover) {
    auto worker = std::make_shared<DovrelWebWorker>(std::move(setup), std::move(services));
    worker->take_over(handover);
    if (auto started = worker->start(); !started) return make_error(started.error());
    return std::shared_ptr<service::WebWorker>(worker);
}

Result<std::shared_ptr<service::WebWorker>> start_web_worker(const std::string& spool_base,
                                                             service::WebServices services,
                                                             const WebSettings& settings,
                                                             const service::SoapHandover& handover) {
    DovrelWebSetup setup;
    setup.config = settings;
    // For example, a spool base /var/spool/dovrel/port1 gives the log folder /var/spool/dovrel and
    // the identifier file /var/spool/dovrel/port1.soapids.
    setup.log_folder = std::filesystem::path(spool_base).parent_path().string();
    setup.service.id_file = spool_base + ".soapids";
    auto htdocs = ArchiveDocumentSource::executable_htdocs();
    if (htdocs) {
        setup.documents = *htdocs;
    } else {
        services.log("SOAP", "Web server documents: " + htdocs.error());
    }
    return DovrelWebWorker::create(std::move(services), std::move(setup), handover);
}

} // namespace dovrel::web::dovrel_soap
