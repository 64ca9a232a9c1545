/*
 * Maps a modem model string to its AT+CMGS strategy by glob match, testing the prompt-free models
 * before GC83 and defaulting to FullFirst.
 */
#include "gsm/modem/send_strategy.h"

#include "runtime/tcl_values.h"

namespace dovrel::gsm {

SendStrategy send_strategy_for(std::string_view model) {
    if (tcl::glob_match("*Falcom*", model) || tcl::glob_match("*MODEL=V300*", model)) {
        return SendStrategy::AtOnce;
    }
    if (tcl::glob_match("*GC83*", model)) {
        return SendStrategy::WithoutScaFirst;
    }
    return SendStrategy::FullFirst;
}

} // namespace dovrel::gsm
