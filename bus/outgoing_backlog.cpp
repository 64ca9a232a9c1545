#include "bus/outgoing_backlog.h"

#include "gsm/pdu/pdu_encode.h"

namespace dovrel::service {

std::size_t sms_parts(const OutgoingRequest& request) { return gsm::pdu::part_count(request.text).value_or(1); }

WaitingParts OutgoingBacklog::in_transit(std::size_t parts) {
    m_in_transit += parts;
    return release_token(parts);
}

WaitingParts OutgoingBacklog::release_token(std::size_t parts) {
    // The token keeps the counter alive: a delivery can be dropped after the bus is gone. It points
    // at the backlog, so that it reads as taken (not null).
    auto self = shared_from_this();
    return WaitingParts(static_cast<void*>(this), [self, parts](void*) { self->m_in_transit -= parts; });
}

WaitingParts OutgoingBacklog::reserve(std::size_t parts) {
    std::size_t in_transit = m_in_transit.load();
    do {
        if (in_transit + m_queued.load() + parts > m_limit.load()) return nullptr;
    } while (!m_in_transit.compare_exchange_weak(in_transit, in_transit + parts));
    return release_token(parts);
}

} // namespace dovrel::service
