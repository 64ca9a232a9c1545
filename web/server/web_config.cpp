/*
 * Turns the port text into a number with std::from_chars.
 */
#include "web/server/web_config.h"

#include <charconv>

namespace dovrel::web {

Result<int> parse_port(const std::string& port) {
    int number = -1;
    const char* end = port.data() + port.size();
    auto [ptr, ec] = std::from_chars(port.data(), end, number);
    // ptr != end refuses trailing text such as "80x"; "-1" parses but fails the range test.
    if (port.empty() || ec != std::errc() || ptr != end || number < 0 || number > 65535) {
        return make_error("bad port \"" + port + "\"");
    }
    return number;
}

} // namespace dovrel::web
