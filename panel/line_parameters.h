#pragma once
// The port's line parameters (registry value "PortSettings"): baud rate, parity, data bits, stop bits
// and flow control joined by ","; a "-" after them switches the port's input and output off.

#include "runtime/settings_table.h"

#include <array>
#include <string>
#include <string_view>

namespace dovrel::panel {

using settings::kDefaultLineParameters;

struct LineParameters {
    std::array<std::string, 5> fields;  // bauds, parity, databits, stopbits, handshake
    bool disabled = false;
    bool operator==(const LineParameters&) const = default;
};

// Missing pieces leave their fields empty; surplus pieces are ignored.
LineParameters parse_line_parameters(std::string_view text);
std::string format_line_parameters(const LineParameters& parameters);

} // namespace dovrel::panel
