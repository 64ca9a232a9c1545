#pragma once
// The SOAP messages that an earlier process accepted and this one recovered from the outgoing journal,
// kept by the main thread with their outcome once known: the web server may start after the recovery
// (it waits for the rules) and may be started again later, and each new one is told which of the
// earlier identifiers it answers for and how they ended.

#include "bus/workers.h"
#include "runtime/message_types.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::service {

class RecoveredSoapRequests {
public:
    void add(const std::vector<std::string>& keys);
    // A confirmation; remembered when it is one of a recovered message.
    void confirm(const std::string& key, SendStatus status);
    // A cancellation by the -callback value ("soap <key>"): the message is gone, never confirmed.
    void cancel(const std::string& callback_value);
    // Tells a web server that has just started.
    void hand_to(WebWorker& web) const;

private:
    std::map<std::string, std::optional<SendStatus>> m_outcomes;  // by confirmation key
};

} // namespace dovrel::service
