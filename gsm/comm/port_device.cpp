/*
 * Reads the number out of a "com<digits>" port name, with "com" compared without regard to case,
 * so "COM3" gives 3.
 */
#include "gsm/comm/port_device.h"

#include "runtime/text.h"

namespace dovrel::gsm::comm {

std::optional<int> port_number(std::string_view port_name) {
    if (port_name.size() < 4 || !iequals_ascii(port_name.substr(0, 3), "com")) return std::nullopt;
    int n = 0;
    std::size_t i = 3;
    // At most six digits are read (indexes 3 to 8), and any text after them is ignored: "com12x"
    // gives 12.
    for (; i < port_name.size() && port_name[i] >= '0' && port_name[i] <= '9' && i < 9; ++i) {
        n = n * 10 + (port_name[i] - '0');
    }
    if (i == 3) return std::nullopt;
    return n;
}

} // namespace dovrel::gsm::comm
