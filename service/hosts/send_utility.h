#pragma once
// The command-line send utility (-MODE=SEND): hands one message to a running service of this
// machine, by a spool file for a machine-wide service or by IPC for a desktop process.

#include "platform/ipc_client.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dovrel::service {

// The exit code when a desktop service may have the message (it was written whole, and the service
// ended after reading it or did not answer in time) but did not confirm it: it may still be sent, so a
// retry could send it twice. 0 is success, 1 every other failure (the message was not handed over).
inline constexpr int kSendExitUnconfirmed = 3;

struct SendUtilityIo {
    std::function<void(const std::string&)> print;  // one line, a line end is added
    std::chrono::milliseconds desktop_wait = platform::kDefaultIpcTimeout;  // for a desktop service's answer
};

// Runs the utility on its arguments (the words after -MODE=SEND); returns the exit code.
int run_send_utility(const std::vector<std::string>& args, const SendUtilityIo& io);

int send_utility_main(int argc, char** argv, std::vector<std::string> args);

// The usage text, lines joined by line ends, with a line end before the first and after the last.
std::string send_usage_text();

} // namespace dovrel::service
