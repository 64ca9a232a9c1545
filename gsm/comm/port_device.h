#pragma once
// Which device a port number stands for (port names are read by platform::parse_port_name).

#include <functional>
#include <string>

namespace dovrel::gsm::comm {

// The device of port number n (the platform's mapping, looked up at each opening).
using DeviceResolver = std::function<std::string(int number)>;

} // namespace dovrel::gsm::comm
