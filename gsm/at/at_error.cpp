/*
 * Decides whether a modem line ends a command and turns error results into AtError values; it also
 * builds the errors that no modem line produces (time-out, port failure, interruption, stop).
 * is_final_result and parse_final_result both use extended_error_name to spot "+NAME ERROR:"
 * lines.
 */
#include "gsm/at/at_error.h"

#include "runtime/ascii_text.h"

namespace dovrel::gsm {

namespace {

// "+CMS ERROR:" and the like: "+", upper-case letters, " ERROR:". Returns the letters.
std::optional<std::string_view> extended_error_name(std::string_view line) {
    if (line.empty() || line[0] != '+') {
        return std::nullopt;
    }
    // The letters run from index 1 up to the first non-upper-case character; "+ ERROR: x" gives an
    // empty name, which parse_final_result files as OtherError.
    std::size_t i = 1;
    while (i < line.size() && line[i] >= 'A' && line[i] <= 'Z') {
        ++i;
    }
    if (!line.substr(i).starts_with(" ERROR:")) {
        return std::nullopt;
    }
    // For "+CMS ERROR: 500" the loop stops at i = 4, so the name is "CMS".
    return line.substr(1, i - 1);
}

} // namespace

bool is_final_result(std::string_view line) {
    for (std::string_view code : {"OK", "ERROR", "CONNECT", "NO CARRIER", "NO ANSWER", "NO DIALTONE"}) {
        if (line.starts_with(code)) {
            return true;
        }
    }
    return extended_error_name(line).has_value();
}

std::optional<AtError> parse_final_result(std::string_view line) {
    // A line with no "ERROR" anywhere counts as success; a plain "ERROR" keeps kind Error, code -1
    // and empty text.
    if (line.find("ERROR") == std::string_view::npos) {
        return std::nullopt;
    }
    AtError error;
    error.line = std::string(line);
    auto name = extended_error_name(line);
    if (!name) {
        return error;
    }
    error.kind = *name == "CME" ? AtError::Kind::CmeError
               : *name == "CMS" ? AtError::Kind::CmsError
                                : AtError::Kind::OtherError;
    // The detail starts after "+", the name and " ERROR:": for "+CME ERROR: 10" that is 1 + 3 + 7
    // = 11 characters in, and trimming leaves "10".
    std::string_view detail = trim(line.substr(name->size() + 1 + std::string_view(" ERROR:").size()));
    error.text = std::string(detail);
    // The verbose form ("SIM not inserted") does not convert, so code stays -1 and only text is
    // set.
    if (auto code = to_int(detail)) error.code = *code;
    return error;
}

AtError timeout_error() {
    AtError error;
    error.kind = AtError::Kind::Timeout;
    error.line = "TIMEOUT ERROR";
    return error;
}

AtError port_failure_error(const std::string& reason) {
    AtError error;
    error.kind = AtError::Kind::PortFailure;
    error.text = reason;
    error.line = "PORT ERROR: " + reason;
    return error;
}

AtError interrupted_error() {
    AtError error;
    error.kind = AtError::Kind::Interrupted;
    error.line = "INTERRUPTED ERROR";
    return error;
}

AtError stopped_error() {
    AtError error;
    error.kind = AtError::Kind::Stopped;
    error.line = "STOPPED ERROR";
    return error;
}

} // namespace dovrel::gsm
