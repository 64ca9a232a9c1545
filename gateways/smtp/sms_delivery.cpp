#include "gateways/smtp/sms_delivery.h"

#include "gateways/smtp/mail_text.h"
#include "gateways/smtp/smtp_address.h"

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

Status SmsDelivery::deliver(const MailTransaction& transaction) {
    auto text = sms_text_from_mail(transaction.data);
    if (!text) {
        return make_error(text.error());
    }
    for (const std::string& local : transaction.recipients) {
        OutgoingRequest request;
        request.recipient = sms_recipient(m_prefix, local);
        request.text = *text;
        m_log("SMTP-SERVER", "To " + request.recipient + ": " + request.text);
        m_push(std::move(request));
    }
    return ok_status();
}

} // namespace dovrel::smtp
