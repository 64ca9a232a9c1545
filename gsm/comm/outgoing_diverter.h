#pragma once
// Takes outgoing messages instead of the modem when the port is set up for it (the HTTP gateway).

#include "runtime/message_types.h"
#include "service/port_configuration.h"

#include <functional>

namespace dovrel::gsm::comm {

class OutgoingDiverter {
public:
    virtual ~OutgoingDiverter() = default;
    // True when this configuration sends through the diverter instead of the modem.
    virtual bool wants(const service::PortConfiguration& config) = 0;
    // Sends the request; done runs later in the COMM thread with the outcome. May throw when the
    // request cannot be handed over at all.
    virtual void send(const OutgoingRequest& request, std::function<void(SendStatus)> done) = 0;
};

} // namespace dovrel::gsm::comm
