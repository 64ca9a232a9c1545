/*
 * Wraps a Pop3Reception created as this worker's child and hands it the port's POP3 settings page,
 * or nullopt when the configuration has none.
 */
#include "gateways/pop3/pop3_reception_worker.h"

namespace dovrel::pop3 {

Pop3ReceptionWorker::Pop3ReceptionWorker(Pop3ReceptionOptions options, LogFn log, DeliverFn deliver)
    : m_reception(new Pop3Reception(std::move(options), std::move(log), std::move(deliver), this)) {}

void Pop3ReceptionWorker::set_parameters(const service::PortConfiguration& config) {
    m_reception->set_parameters(find_pop3_page(config.pages));
}

} // namespace dovrel::pop3
