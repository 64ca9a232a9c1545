#pragma once
// Escaping of outside text written into XML and HTML documents.

#include <string>
#include <string_view>

namespace dovrel::web {

// Text content: &, < and > become entity references and CR the reference &#13; (a parser would read
// a literal CR as LF). What XML 1.0 cannot carry (control characters below 0x20 other than tab, line
// feed and carriage return, U+FFFE, U+FFFF) becomes U+FFFD, and so does each byte that is no part of
// well-formed UTF-8 (a surrogate, an overlong form, a cut sequence), so the document stays
// well-formed whatever an SMS or a client sent.
std::string escape_text(std::string_view text);
// Attribute values: as text, and " too; tab and line feed as references, which keeps them from
// becoming blanks.
std::string escape_attribute(std::string_view text);

} // namespace dovrel::web
