#pragma once
// Escaping of outside text written into XML and HTML documents.

#include <string>
#include <string_view>

namespace dovrel::web {

// Text content: &, < and > become entity references. Control characters that XML 1.0 cannot carry
// (all below 0x20 except tab, line feed and carriage return) become U+FFFD, so that the document
// stays well-formed whatever an SMS or a client sent.
std::string escape_text(std::string_view text);
// Attribute values: as text, and " too.
std::string escape_attribute(std::string_view text);

} // namespace dovrel::web
