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
    const std::size_t waiting = std::max(m_waiting, m_backlog ? m_backlog() : 0);
    return waiting < m_max_waiting ? m_max_waiting - waiting : 0;
}

Status SmsDelivery::deliver(const MailTransaction& transaction) {
    auto text = sms_text_from_mail(transaction.data);
    if (!text) {
        return make_error(text.error());
    }
    // A text the modem cannot send is refused here, not accepted and failed later.
    if (auto parts = gsm::pdu::part_count(*text); !parts) {
        return make_error(parts.error());
    }
    for (const std::string& local : transaction.recipients) {
        OutgoingRequest request;
        request.recipient = sms_recipient(m_prefix, local);
        request.text = *text;
        request.callback = ConfirmTarget{kSmtpConfirmKind, ""};
        m_log("SMTP-SERVER", "To " + request.recipient + ": " + cutstr(request.text));
        ++m_waiting;
        m_push(std::move(request));
    }
    return ok_status();
}

void SmsDelivery::message_done() {
    if (m_waiting > 0) --m_waiting;
}

} // namespace dovrel::smtp
