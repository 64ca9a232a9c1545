#pragma once
// Send mail (SMTP): one plain-text UTF-8 message through an SMTP server.

#include "rules/action_registry.h"
#include "rules/rule_variables.h"
#include "runtime/log_sink.h"

#include <string>
#include <vector>

namespace dovrel::rules {

// An address field ("To" or "Bcc") cut at "," and ";", each piece substituted on its own; the
// addresses joined with ",".
Result<std::string> address_list(const std::string& raw, const RuleVariables& variables, const LogFn& log);

// The text as it is when pure ASCII, else one "Q" encoded word in UTF-8 (this platform's system
// encoding).
std::string word_encode_ifneeded(const std::string& text);

struct MailMessage {
    std::string from;
    std::string to;          // the To list, also the header
    std::string bcc;
    std::string subject;
    std::string body;
};

// The message as it goes on the wire: From, To, Subject, Date, Message-Id, a text/plain UTF-8 body.
std::string build_mail(const MailMessage& mail);

ActionResult process_sendmail(ActionCall& call);

} // namespace dovrel::rules
