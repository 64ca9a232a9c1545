#pragma once
// The variables that the e-mail format definitions see for one mail, taken from its MIME form.

#include "runtime/result.h"
#include "runtime/tcl_values.h"

#include <string>
#include <string_view>

namespace dovrel::pop3 {

struct MailVariables {
    std::string from_localpart;  // local part of the first mailbox of From
    std::string from_address;    // address of the first mailbox of From
    std::string from;            // From: the Tcl list of the values of its occurrences
    std::string subject;         // Subject in the same list form; empty when absent
    std::string body;            // the text part's body, transfer encoding and character set undone
    std::string to;              // To in the same list form; empty when absent
    std::string to_address;      // address of the first mailbox of To; empty when none
    std::string to_localpart;    // its local part
    // Content type -> what identifies the part ("part <n>", its place in the mail), for every part
    // before the text part that is not text/plain; a later part of a type replaces an earlier one.
    tcl::DictEntries attachment;

    // name -> value in the order above; attachment last, as a dictionary, only when not empty.
    tcl::DictEntries entries() const;
};

// Parses a mail (lines ended by LF or CRLF). An error when it has no From header or no text part.
Result<MailVariables> mail_variables(std::string_view raw_mail);

} // namespace dovrel::pop3
