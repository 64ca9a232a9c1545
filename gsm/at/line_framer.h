#pragma once
// Splits the octets a modem sends into lines: CR, LF or CR LF end a line; empty lines vanish.
// The unterminated rest stays visible, because the "> " prompt of AT+CMGS never gets a line end.

#include <cstddef>
#include <optional>
#include <string>

namespace dovrel::gsm {

class LineFramer {
public:
    // A line longer than this is handed on in pieces, so a garbage flood cannot grow memory.
    static constexpr std::size_t max_line = 4096;

    // Takes one octet; returns a line when this octet completed a non-empty one.
    std::optional<std::string> push(char c);

    const std::string& partial() const { return m_partial; }
    void clear_partial() { m_partial.clear(); }

private:
    std::string m_partial;
};

} // namespace dovrel::gsm
