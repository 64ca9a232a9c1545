#pragma once
// The fixed command sequences of the modem link, as data: what is sent, with which time-out, and what
// a failure means.

#include <array>
#include <string_view>

namespace dovrel::gsm {

enum class StepTimeout { Default, Pin };
enum class StepPolicy { IgnoreFailure, MustSucceed };

struct AtStep {
    std::string_view command;  // without "AT"
    StepTimeout timeout;
    StepPolicy policy;
};

// Before the user's init commands: factory settings, then the modem must answer a plain AT.
inline constexpr std::array<AtStep, 2> reset_sequence{{
    {"&F", StepTimeout::Default, StepPolicy::IgnoreFailure},
    {"", StepTimeout::Default, StepPolicy::MustSucceed},
}};

// After the user's init commands: no echo, numeric +CME/+CMS errors.
inline constexpr std::array<AtStep, 2> setup_sequence{{
    {"E0", StepTimeout::Default, StepPolicy::IgnoreFailure},
    {"+CMEE=1", StepTimeout::Default, StepPolicy::IgnoreFailure},
}};

// Manufacturer, model, revision: the first data line of each.
inline constexpr std::array<std::string_view, 3> identity_commands{"+GMI", "+GMM", "+GMR"};

// Phase 2 SMS service, PDU mode.
inline constexpr std::array<AtStep, 2> sms_mode_sequence{{
    {"+CSMS=0", StepTimeout::Default, StepPolicy::IgnoreFailure},
    {"+CMGF=0", StepTimeout::Default, StepPolicy::IgnoreFailure},
}};

// New-message indication settings, best first (for the modem thread: AT+CNMI=<mode>,<mt>).
inline constexpr std::array<std::string_view, 9> cnmi_settings{"2,1", "3,1", "1,1", "0,1", "1,2",
                                                              "2,0", "3,0", "1,0", "0,0"};

// Listing states of AT+CMGL.
inline constexpr int list_unread = 0;
inline constexpr int list_read = 1;

// Tries of one part in each send strategy.
inline constexpr int send_tries = 5;

} // namespace dovrel::gsm
