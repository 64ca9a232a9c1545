#include "runtime/plain_list.h"

namespace dovrel::tcl {

namespace {

// The white space that separates list elements (libtcl's list parser).
bool is_list_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

std::optional<std::vector<std::string>> split_plain_list(std::string_view list) {
    if (list.find_first_of(std::string_view("\\\"\0", 3)) != std::string_view::npos) return std::nullopt;
    std::vector<std::string> elements;
    size_t at = 0;
    const size_t end = list.size();
    while (true) {
        while (at < end && is_list_space(list[at])) ++at;
        if (at == end) return elements;
        if (list[at] == '{') {
            // A braced word: everything up to the matching close brace, as it is.
            int depth = 1;
            size_t close = at + 1;
            for (; close < end; ++close) {
                if (list[close] == '{') ++depth;
                else if (list[close] == '}' && --depth == 0) break;
            }
            if (close == end) return std::nullopt;  // unmatched open brace
            if (close + 1 < end && !is_list_space(list[close + 1])) return std::nullopt;
            elements.emplace_back(list.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            const size_t start = at;
            while (at < end && !is_list_space(list[at])) ++at;
            elements.emplace_back(list.substr(start, at - start));
        }
    }
}

} // namespace dovrel::tcl
