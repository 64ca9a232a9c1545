#pragma once
// What the SMTP protocol engine asks of the program behind it: whether a recipient is acceptable,
// and what to do with a completed mail transaction.

#include "runtime/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::smtp {

struct MailTransaction {
    std::string reverse_path;             // MAIL FROM, unused by this program but kept for the record
    std::vector<std::string> recipients;  // what check_recipient returned for each accepted RCPT TO
    std::string data;                     // the message, dot-stuffing undone, lines ending in CRLF
};

// What became of a completed transaction that was not refused outright.
enum class Delivery {
    Queued,  // every message is on its way
    NoRoom,  // the outgoing queue has no room for it now (452); nothing was queued
};

class SmtpBackend {
public:
    virtual ~SmtpBackend() = default;
    // Called for each RCPT TO with its address; an error refuses the recipient (553).
    virtual Result<std::string> check_recipient(std::string_view address) = 0;
    // How many more SMS parts may be queued now (each recipient of a mail takes at least one).
    virtual std::size_t room() const = 0;
    // Called once per completed transaction; an error refuses it with "554 Transaction failed: " and the text.
    virtual Result<Delivery> deliver(const MailTransaction& transaction) = 0;
};

} // namespace dovrel::smtp
