#pragma once
// Which device a port name stands for.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::gsm::comm {

// The number after "com" (any case) at the start of the port name; nothing when there is none.
std::optional<int> port_number(std::string_view port_name);

// The device of port number n (the platform's mapping, looked up at each opening).
using DeviceResolver = std::function<std::string(int number)>;

} // namespace dovrel::gsm::comm
