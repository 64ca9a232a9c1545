#include "runtime/plain_list.h"

#include <cstring>

namespace dovrel::tcl {

namespace {

// The white space that separates list elements (libtcl's list parser).
bool is_list_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the text holds a character that only libtcl reads right: backslash, double quote, NUL.
// memchr looks at many bytes at once; rule files are megabytes of such lists.
bool needs_libtcl(std::string_view text) {
    for (const char c : {'\\', '"', '\0'}) {
        if (std::memchr(text.data(), c, text.size())) return true;
    }
    return false;
}

} // namespace

std::optional<std::vector<std::string>> split_plain_list(std::string_view list) {
    const char* at = list.data();
    const char* const end = at + list.size();
    if (needs_libtcl(list)) return std::nullopt;
    std::vector<std::string> elements;
    elements.reserve(8);
    while (true) {
        while (at != end && is_list_space(*at)) ++at;
        if (at == end) return elements;
        if (*at == '{') {
            // A braced word: everything up to the matching close brace, as it is.
            int depth = 1;
            const char* close = at + 1;
            for (; close != end; ++close) {
                if (*close == '{') ++depth;
                else if (*close == '}' && --depth == 0) break;
            }
            if (close == end) return std::nullopt;  // unmatched open brace
            if (close + 1 != end && !is_list_space(close[1])) return std::nullopt;
            elements.emplace_back(at + 1, close);
            at = close + 1;
        } else {
            const char* start = at;
            while (at != end && !is_list_space(*at)) ++at;
            elements.emplace_back(start, at);
        }
    }
}

} // namespace dovrel::tcl
