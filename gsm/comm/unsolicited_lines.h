#pragma once
// The handler of the lines a modem sends between commands: a new-message indication wakes the port
// loop, a directly delivered PDU and a caller identification become records of the pool. It never
// issues a command; what needs one (hanging up, listing) is left to the loop.

#include "gsm/pdu/pdu_record.h"
#include "runtime/clock.h"
#include "runtime/log_sink.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace dovrel::gsm::comm {

struct UnsolicitedHooks {
    std::function<void()> wake;                         // end the loop's wait
    std::function<void()> flag_hangup;                  // a call is to be hung up
    std::function<void(pdu::PduRecord)> add_and_deliver;  // into the pool, then deliver from it
    LogFn log;                                          // service topics
    std::function<bool()> hangup_enabled;               // the special page's hangup setting
    Clock clock;  // for the caller id window
};

class UnsolicitedLines {
public:
    explicit UnsolicitedLines(UnsolicitedHooks hooks);

    // True when the line was consumed.
    bool handle(const std::string& line);

private:
    void on_pdu_line(const std::string& line);
    void on_caller_id(const std::string& number, int type);

    UnsolicitedHooks m_hooks;
    bool m_pdu_awaited = false;
    std::optional<int> m_pdu_length;  // the TPDU octets its +CMT header announced
    bool m_rang = false;
    std::chrono::steady_clock::time_point m_last_ring_time;
    std::string m_last_ring_number;
};

// Repeated indications of the same caller within this window make one pseudo message.
inline constexpr std::chrono::seconds kRingWindow{10};

} // namespace dovrel::gsm::comm
