/*
 * Percent-encodes the name/value pairs of a POST body. encode_form_component escapes one string
 * byte by byte, and encode_form applies it to each name and value, then joins the pairs in the
 * order given.
 */
#include "gateways/http/form_encoding.h"

namespace dovrel::gateways {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string encode_form_component(std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // A reservation of three output bytes per input byte covers the "%XX" case; line feeds, which
    // take six, may grow the string further.
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // The line-feed test must come before the unreserved test, so the line feed gets its
        // two-escape form.
        if (c == '\n') {
            out += "%0d%0a";
        } else if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble is written first: "&" (0x26) gives "%26".
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

std::string encode_form(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // An empty field list gives an empty body, and no "&" is added before the first pair.
        if (!out.empty())
            out += '&';
        out += encode_form_component(name);
        out += '=';
        out += encode_form_component(value);
    }
    return out;
}

} // namespace dovrel::gateways
