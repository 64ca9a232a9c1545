#pragma once
// The main thread's record of the SOAP session, the one place that keeps it: every figure of
// getStatistics (the workers send changes here), and the SOAP messages that an earlier process
// accepted and this one recovered from the outgoing journal, with their outcome once known. The web
// server may start after the recovery (it waits for the rules) and may be started again later: each
// new one takes the whole record before it serves anyone, so no figure and no identifier is lost.

#include "bus/workers.h"
#include "runtime/message_types.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::service {

class SoapSessionKeeper {
public:
    // A figure changed by delta; returns its new value.
    long long add_statistic(const std::string& key, long long delta);
    void set_statistic(const std::string& key, long long value);

    void add_recovered(const std::vector<std::string>& keys);
    // A confirmation; remembered when it is one of a recovered message.
    void confirm(const std::string& key, SendStatus status);
    // A cancellation by the -callback value ("soap <key>"): the message is gone, never confirmed.
    void cancel(const std::string& callback_value);

    // What a web server that starts now takes over.
    SoapHandover handover() const;

private:
    std::map<std::string, long long> m_statistics;
    std::map<std::string, std::optional<SendStatus>> m_outcomes;  // by confirmation key
};

} // namespace dovrel::service
