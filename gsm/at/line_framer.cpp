/*
 * Builds lines one octet at a time, dropping blank ones and cutting overlong input into max_line
 * pieces.
 */
#include "gsm/at/line_framer.h"

namespace dovrel::gsm {

namespace {
bool is_blank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}
} // namespace

std::optional<std::string> LineFramer::push(char c) {
    // CR and LF each end a line, so CR LF yields the line and then an empty one, which is_blank
    // drops.
    if (c == '\r' || c == '\n') {
        std::string line;
        line.swap(m_partial);
        if (is_blank(line)) {
            return std::nullopt;
        }
        return line;
    }
    m_partial.push_back(c);
    // The piece is handed on unterminated, and the buffer starts empty again.
    if (m_partial.size() >= max_line) {
        std::string line;
        line.swap(m_partial);
        return line;
    }
    return std::nullopt;
}

} // namespace dovrel::gsm
