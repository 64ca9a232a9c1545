#pragma once
// The SMS text of a received mail: the body of its text part, decoded from its transfer encoding
// and character set to UTF-8, with line breaks as "\n" and trailing white space removed.

#include "runtime/result.h"

#include <string>
#include <string_view>

namespace dovrel::smtp {

// The error text when a mail has no part to send.
inline constexpr const char* no_text_part_error = "No text/plain part for SMS delivery";

// A mail without parts is itself the text part, whatever its content type; of a multipart mail the
// first top-level part of type text/plain is. Fails with no_text_part_error when there is none.
Result<std::string> sms_text_from_mail(std::string_view message);

} // namespace dovrel::smtp
