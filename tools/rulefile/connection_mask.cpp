#include "tools/rulefile/connection_mask.h"

#include "runtime/ascii_text.h"
#include "runtime/text.h"

namespace dovrel::tools {

namespace {

// The end of the attribute value that starts at from: a braced value runs to its closing brace ("}}"
// stands for one brace inside it), any other to the next ";".
std::size_t value_end(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && text[at] == '{') {
        for (++at; at < text.size(); ++at) {
            if (text[at] != '}') continue;
            if (at + 1 < text.size() && text[at + 1] == '}') {
                ++at;
                continue;
            }
            return at + 1;
        }
        return text.size();
    }
    const std::size_t semicolon = text.find(';', from);
    return semicolon == std::string_view::npos ? text.size() : semicolon;
}

} // namespace

std::string mask_connection_password(std::string_view connection) {
    std::string out;
    std::size_t at = 0;
    while (at < connection.size()) {
        const std::size_t equals = connection.find('=', at);
        const std::size_t semicolon = connection.find(';', at);
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            // An attribute without a value (or the rest of a form this does not know): kept as written.
            const std::size_t end = semicolon == std::string_view::npos ? connection.size() : semicolon + 1;
            out.append(connection.substr(at, end - at));
            at = end;
            continue;
        }
        const std::string name = ascii_lower(trim(connection.substr(at, equals - at), " "));
        const std::size_t end = value_end(connection, equals + 1);
        out.append(connection.substr(at, equals + 1 - at));
        if (name == "pwd" || name == "password") {
            out.append("********");
        } else {
            out.append(connection.substr(equals + 1, end - equals - 1));
        }
        at = end;
        if (at < connection.size() && connection[at] == ';') {
            out.push_back(';');
            ++at;
        }
    }
    return out;
}

} // namespace dovrel::tools
