#pragma once
// The variables a rule run starts with, filled from the incoming message record.

#include "rules/rule_variables.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <string>

namespace dovrel::rules {

// nexecm_sms_properties: Sender, Message, Timestamp, SenderSMSC, Now, word#0..word#9, word#1-end,
// then word#10 and further when the text has that many words. Logs the STATUS and SMS-IN lines.
RuleVariables nexecm_sms_properties(const IncomingRecord& record, const std::string& now_stamp, const LogFn& log);

} // namespace dovrel::rules
