#pragma once
// How an AT command failed, keeping the modem's +CME/+CMS number and text as a typed code.

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::gsm {

struct AtError {
    enum class Kind {
        Error,        // plain "ERROR" (or another final result containing ERROR)
        CmeError,     // "+CME ERROR: <n|text>": equipment / SIM
        CmsError,     // "+CMS ERROR: <n|text>": message service
        OtherError,   // "+XYZ ERROR: ..." of a maker's own command set
        Timeout,      // the line stayed silent for the command's time-out
        PortFailure,  // the device failed, hung up or reached end of file
        Interrupted,  // the wait ended without a final result: the link was stopped or its thread quit
        Stopped,      // not written at all: the link is stopped or its thread is quitting
    };
    Kind kind = Kind::Error;
    int code = -1;      // the number of +CME/+CMS ERROR; -1 for the text form or none
    std::string text;   // the text after "ERROR: " of the verbose form, or the port's error text
    std::string line;   // what the caller reports: the result line, "TIMEOUT ERROR", "port failure: ..."

    const std::string& message() const { return line; }
    // The modem itself answered with an error (not a silence, a failed line or a stopped link).
    bool from_modem() const {
        return kind == Kind::Error || kind == Kind::CmeError || kind == Kind::CmsError || kind == Kind::OtherError;
    }
};

// True when line is a final result code: OK, ERROR, CONNECT, NO CARRIER, NO ANSWER, NO DIALTONE,
// or "+" upper-case letters " ERROR:".
bool is_final_result(std::string_view line);

// The error a final result line stands for, or nothing when it reports success.
std::optional<AtError> parse_final_result(std::string_view line);

AtError timeout_error();
AtError port_failure_error(const std::string& reason);
AtError interrupted_error();
AtError stopped_error();

} // namespace dovrel::gsm
