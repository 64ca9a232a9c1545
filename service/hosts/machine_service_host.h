#pragma once
// The machine-wide service host (-MODE=NTSVC <port>): runs without a display, stops on SIGTERM and
// re-reads its configuration on SIGHUP (the user control code 128).

#include <string>
#include <vector>

namespace dovrel::service {

int machine_service_main(int argc, char** argv, std::vector<std::string> args);

} // namespace dovrel::service
