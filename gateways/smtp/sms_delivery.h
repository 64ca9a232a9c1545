#pragma once
// The program behind the SMTP sessions: recipients must be phone numbers, and each completed mail
// becomes one outgoing SMS per recipient with the mail's text.

#include "gateways/smtp/smtp_backend.h"
#include "gateways/smtp/smtp_settings.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <functional>
#include <string>

namespace dovrel::smtp {

// Queues one outgoing message request (the DB thread's push_sms).
using PushFn = std::function<void(OutgoingRequest)>;
// How many SMS parts wait to be sent, whatever queued them.
using BacklogFn = std::function<std::size_t()>;

class SmsDelivery : public SmtpBackend {
public:
    SmsDelivery(LogFn log, PushFn push, BacklogFn backlog = {})
        : m_log(std::move(log)), m_push(std::move(push)), m_backlog(std::move(backlog)) {}

    // The text put before each number; the new value serves every later delivery, also of open sessions.
    void set_prefix(std::string prefix) { m_prefix = std::move(prefix); }
    const std::string& prefix() const { return m_prefix; }

    // Accepts an address whose local part is an optional "+" and digits; returns that local part.
    Result<std::string> check_recipient(std::string_view address) override;
    // What the limit leaves of the whole outgoing queue, in SMS parts (the modem's time goes by parts);
    // mail's own messages count from the moment they are pushed (before the queue sees them) until
    // their confirmation. Messages that other sources queued count by the parts the queue reports.
    std::size_t room() const override;
    // Queues one message per recipient when all of their parts fit in the room; refusals are logged.
    Result<Delivery> deliver(const MailTransaction& transaction) override;

    // A message this delivery queued (its text) has been sent or has failed (its confirmation came back).
    void message_done(std::string_view text);
    void set_max_waiting(std::size_t max) { m_max_waiting = max; }
    std::size_t waiting() const { return m_waiting; }

private:
    LogFn m_log;
    PushFn m_push;
    BacklogFn m_backlog;
    std::string m_prefix = "+";
    std::size_t m_max_waiting = SmtpLimits{}.max_waiting_messages;
    std::size_t m_waiting = 0;  // parts queued by this delivery and not yet confirmed
};

// The confirmation target that mail's messages carry, so the delivery learns when they leave the queue.
inline constexpr const char* kSmtpConfirmKind = "smtp";

} // namespace dovrel::smtp
