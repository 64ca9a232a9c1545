#include "service/default_workers.h"

#include "service/placeholder_workers.h"
#include "web/dovrel/archive_document_source.h"
#include "web/dovrel/dovrel_web_worker.h"

#include <filesystem>

namespace dovrel::service {

WorkerFactory default_worker_factory(const ServiceIdentity& identity) {
    WorkerFactory factory;
    factory.comm = [](ServiceBus&) { return std::make_unique<IdleCommWorker>(); };
    factory.db = [](ServiceBus&) { return std::make_unique<IdleDbWorker>(); };
    factory.pop3 = [](ServiceBus&) { return std::make_unique<IdlePop3Worker>(); };
    // The web server's logs go beside the service log, in the folder of the spool base.
    const std::string log_folder = std::filesystem::path(identity.spool_base).parent_path().string();
    factory.web = [log_folder](ServiceBus& bus, const WebSettings& settings) {
        web::dovrel_soap::DovrelWebSetup setup;
        setup.config = {settings.enable, settings.port, settings.bind};
        setup.log_folder = log_folder;
        auto htdocs = web::dovrel_soap::ArchiveDocumentSource::executable_htdocs();
        if (htdocs) {
            setup.documents = *htdocs;
        } else {
            bus.log("SOAP", "Web server documents: " + htdocs.error());
        }
        return web::dovrel_soap::DovrelWebWorker::create(bus, std::move(setup));
    };
    return factory;
}

} // namespace dovrel::service
