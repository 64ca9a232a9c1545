#include "bus/outgoing_backlog.h"

#include "gsm/pdu/pdu_encode.h"

namespace dovrel::service {

std::size_t sms_parts(const OutgoingRequest& request) { return gsm::pdu::part_count(request.text).value_or(1); }

std::shared_ptr<void> OutgoingBacklog::in_transit(std::size_t parts) {
    m_in_transit += parts;
    // The token keeps the counter alive: a delivery can be dropped after the bus is gone.
    auto self = shared_from_this();
    return std::shared_ptr<void>(nullptr, [self, parts](void*) { self->m_in_transit -= parts; });
}

} // namespace dovrel::service
