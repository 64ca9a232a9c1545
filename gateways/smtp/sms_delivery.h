#pragma once
// The program behind the SMTP sessions: recipients must be phone numbers, and each completed mail
// becomes one outgoing SMS per recipient with the mail's text.

#include "gateways/smtp/smtp_backend.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <functional>
#include <string>

namespace dovrel::smtp {

// Queues one outgoing message request (the DB thread's push_sms).
using PushFn = std::function<void(OutgoingRequest)>;

class SmsDelivery : public SmtpBackend {
public:
    SmsDelivery(LogFn log, PushFn push) : m_log(std::move(log)), m_push(std::move(push)) {}

    // The text put before each number; the new value serves every later delivery, also of open sessions.
    void set_prefix(std::string prefix) { m_prefix = std::move(prefix); }
    const std::string& prefix() const { return m_prefix; }

    // Accepts an address whose local part is an optional "+" and digits; returns that local part.
    Result<std::string> check_recipient(std::string_view address) override;
    Status deliver(const MailTransaction& transaction) override;

private:
    LogFn m_log;
    PushFn m_push;
    std::string m_prefix = "+";
};

} // namespace dovrel::smtp
