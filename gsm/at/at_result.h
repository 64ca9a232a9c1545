#pragma once
// The answer to one AT command: its data lines and, when it failed, why. The data lines received
// before a failure are kept (a listing cut short by a time-out still holds whole messages).

#include "gsm/at/at_error.h"

#include <optional>
#include <string>
#include <vector>

namespace dovrel::gsm {

class [[nodiscard]] AtResult {
public:
    AtResult() = default;
    AtResult(std::vector<std::string> lines, std::optional<AtError> error)
        : m_lines(std::move(lines)), m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::vector<std::string>& lines() const { return m_lines; }
    // Only when !ok().
    const AtError& error() const { return *m_error; }
    // The error's line ("+CMS ERROR: 500", "TIMEOUT ERROR"), empty on success.
    std::string message() const { return m_error ? m_error->line : std::string(); }
    bool timed_out() const { return m_error && m_error->kind == AtError::Kind::Timeout; }
    // The command was never written: the link had been stopped.
    bool not_sent() const { return m_error && m_error->kind == AtError::Kind::Stopped; }

private:
    std::vector<std::string> m_lines;
    std::optional<AtError> m_error;
};

} // namespace dovrel::gsm
