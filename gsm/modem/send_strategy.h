#pragma once
// How a modem model wants AT+CMGS: the PDU written at once without waiting for the prompt, or after
// the prompt with or without the SMSC field first.

#include <string_view>

namespace dovrel::gsm {

enum class SendStrategy {
    AtOnce,             // model containing "Falcom" or "MODEL=V300"
    WithoutScaFirst,    // model containing "GC83"
    FullFirst,          // any other model
};

SendStrategy send_strategy_for(std::string_view model);

} // namespace dovrel::gsm
