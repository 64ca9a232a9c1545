#include "web/dovrel/dovrel_web_worker.h"

#include "web/dovrel/archive_document_source.h"

#include <filesystem>

namespace dovrel::web::dovrel_soap {

DovrelOutlet bus_outlet(service::ServiceBus& bus) {
    DovrelOutlet outlet;
    outlet.pass_outgoing = [&bus](OutgoingRequest request) { bus.pass_outgoing(std::move(request)); };
    outlet.soap_cancel = [&bus](std::string key, std::string value) { bus.soap_cancel(std::move(key), std::move(value)); };
    outlet.log = bus.log_fn();
    return outlet;
}

DovrelWebWorker::DovrelWebWorker(DovrelWebSetup setup, DovrelOutlet outlet) {
    LogFn log = outlet.log;
    m_service = std::make_unique<DovrelSoapService>(setup.service, std::move(outlet), DovrelSoapService::next_epoch());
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

DovrelWebWorker::~DovrelWebWorker() { m_thread.reset(); }

Status DovrelWebWorker::start() { return m_thread->start(); }

Result<std::shared_ptr<service::WebWorker>> DovrelWebWorker::create(service::ServiceBus& bus, DovrelWebSetup setup) {
    auto worker = std::make_shared<DovrelWebWorker>(std::move(setup), bus_outlet(bus));
    if (auto started = worker->start(); !started) return make_error(started.error());
    return std::shared_ptr<service::WebWorker>(worker);
}

std::function<Result<std::shared_ptr<service::WebWorker>>(service::ServiceBus&, const service::WebSettings&)>
web_worker_factory(const std::string& spool_base) {
    const std::string log_folder = std::filesystem::path(spool_base).parent_path().string();
    const std::string id_file = spool_base + ".soapids";
    return [log_folder, id_file](service::ServiceBus& bus, const service::WebSettings& settings) {
        DovrelWebSetup setup;
        setup.config = {settings.enable, settings.port, settings.bind};
        setup.log_folder = log_folder;
        setup.service.id_file = id_file;
        auto htdocs = ArchiveDocumentSource::executable_htdocs();
        if (htdocs) {
            setup.documents = *htdocs;
        } else {
            bus.log("SOAP", "Web server documents: " + htdocs.error());
        }
        return DovrelWebWorker::create(bus, std::move(setup));
    };
}

} // namespace dovrel::web::dovrel_soap
