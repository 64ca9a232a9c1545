#include "bus/outgoing_backlog.h"

namespace dovrel::service {

std::shared_ptr<void> OutgoingBacklog::in_transit() {
    ++m_in_transit;
    // The token keeps the counter alive: a delivery can be dropped after the bus is gone.
    auto self = shared_from_this();
    return std::shared_ptr<void>(nullptr, [self](void*) { --self->m_in_transit; });
}

} // namespace dovrel::service
