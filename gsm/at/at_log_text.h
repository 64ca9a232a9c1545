#pragma once
// What a line of modem traffic looks like in the log: control characters made visible and the
// SIM PIN never shown.

#include <string>
#include <string_view>

namespace dovrel::gsm {

inline constexpr std::string_view pin_hidden_text = "AT+CPIN=<pin code hidden from log>";

// CR, LF, Ctrl-Z, ESC and other control octets as <CR>, <LF>, <Ctrl-Z>, <ESC>, <0xNN>; a line that
// sets the PIN (the command or the modem's echo of it) as pin_hidden_text.
std::string at_log_text(std::string_view line);

} // namespace dovrel::gsm
