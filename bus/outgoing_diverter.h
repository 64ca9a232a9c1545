#pragma once
// A path for outgoing messages other than the modem. The COMM thread asks each diverter whether the
// port's configuration hands a request to it; when it does, the request never enters the modem
// queue and the diverter reports the outcome through done, exactly once, from the event loop of the
// thread it lives in.

#include "bus/port_configuration.h"
#include "runtime/message_types.h"

#include <functional>

namespace dovrel::service {

class OutgoingDiverter {
public:
    virtual ~OutgoingDiverter() = default;
    // True when requests go to this diverter under config; the next send uses that config's settings.
    virtual bool wants(const service::PortConfiguration& config) = 0;
    virtual void send(const OutgoingRequest& request, std::function<void(SendStatus)> done) = 0;
};

} // namespace dovrel::service
