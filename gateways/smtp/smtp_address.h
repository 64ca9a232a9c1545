#pragma once
// Addresses in SMTP commands: the path argument of MAIL FROM / RCPT TO and the phone number
// that a recipient's local part names.

#include "runtime/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::smtp {

// The argument of MAIL or RCPT after the colon: the path and its ESMTP parameters (KEY or KEY=VALUE).
struct PathArgument {
    std::string address;  // the path without angle brackets and source route; empty for <>
    std::vector<std::string> parameters;
};

// Reads "<path> params" (also the bare-address form some clients send). Errors on a broken path.
Result<PathArgument> parse_path_argument(std::string_view argument);

// The local part of an address ("9912345" of "9912345@example.com", "a b" of "\"a b\"@x"),
// the quoting of a quoted local part removed. An address without "@" is all local part.
Result<std::string> local_part(std::string_view address);


// The number an SMS goes to: the prefix before the local part, unless the local part already
// starts with "+" (an international number must not get a second prefix).
std::string sms_recipient(std::string_view prefix, std::string_view local);

} // namespace dovrel::smtp
