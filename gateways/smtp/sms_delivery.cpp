/*
 * Checks each RCPT address and turns a completed mail into outgoing SMS requests, counting the SMS
 * parts it has pushed until their confirmations come back. deliver and room read that count and
 * message_done lowers it. deliver refuses outright a mail whose text cannot be sent or whose parts
 * could never fit, and answers NoRoom when they only do not fit now.
 */
#include "gateways/smtp/sms_delivery.h"

#include "gateways/smtp/mail_text.h"
#include "gateways/smtp/smtp_address.h"
#include "gsm/pdu/pdu_encode.h"
#include "runtime/text.h"

#include <algorithm>

namespace dovrel::smtp {

Result<std::string> SmsDelivery::check_recipient(std::string_view address) {
    auto local = local_part(address);
    if (!local) {
        return make_error(local.error());
    }
    if (!is_phone_number(*local)) {
        return make_error("not a phone number: " + *local);
    }
    return std::move(*local);
}

std::size_t SmsDelivery::room() const {
    // Mail's own messages count from the push, the queue's report only once the queue sees them,
    // so the larger of the two is taken instead of their sum: with 5 own parts pushed, 3 of them
    // reported and no other source, 5 are waiting and a limit of 10 leaves a room of 5.
    const std::size_t waiting = std::max(m_waiting, m_backlog ? m_backlog() : 0);
    return waiting < m_max_waiting ? m_max_waiting - waiting : 0;
}

Result<Delivery> SmsDelivery::deliver(const MailTransaction& transaction) {
    auto text = sms_text_from_mail(transaction.data);
    // A text the modem cannot send is refused here, not accepted and failed later.
    auto parts = text ? gsm::pdu::part_count(*text) : Result<std::size_t>(make_error(text.error()));
    if (!parts) {
        m_log("SMTP-SERVER", "Mail refused: " + parts.error());
        return make_error(parts.error());
    }
    // Every recipient gets the whole text: 3 parts to 4 recipients need 12.
    const std::size_t needed = *parts * transaction.recipients.size();
    if (needed > m_max_waiting) {
        // Never fits, however empty the queue: a permanent refusal, not "try again later".
        std::string error = "the mail needs " + std::to_string(needed) + " SMS parts, more than the " +
                            std::to_string(m_max_waiting) + " that may wait to be sent";
        m_log("SMTP-SERVER", "Mail refused: " + error);
        return make_error(std::move(error));
    }
    if (needed > room()) return Delivery::NoRoom;
    for (const std::string& local : transaction.recipients) {
        OutgoingRequest request;
        request.recipient = sms_recipient(m_prefix, local);
        request.text = *text;
        request.callback = ConfirmTarget{kSmtpConfirmKind, ""};
        m_log("SMTP-SERVER", "To " + request.recipient + ": " + cutstr(request.text));
        m_waiting += *parts;
        m_push(std::move(request));
    }
    return Delivery::Queued;
}

void SmsDelivery::message_done(std::string_view text) {
    // A text whose part count fails is taken as one part; the subtraction stops at zero, so an
    // extra confirmation cannot wrap the unsigned count.
    const std::size_t parts = gsm::pdu::part_count(text).value_or(1);
    m_waiting -= std::min(m_waiting, parts);
}

} // namespace dovrel::smtp
