#pragma once
// The gateway's settings (page x0ccgw of the port configuration) and the send form built from them
// and one outgoing request.

#include "bus/port_configuration.h"
#include "gateways/http/form_encoding.h"
#include "runtime/message_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace dovrel::gateways {

struct GatewaySettings {
    std::string user;
    std::string password;
    std::string api_id;
    std::string from;
};

// The settings when the port sends through the gateway (page present, `use` a true boolean);
// nullopt otherwise, so that the modem takes the request.
std::optional<GatewaySettings> gateway_settings(const service::PortConfiguration& config);

// The text as the gateway takes it: unchanged when pure ASCII, else each UTF-16 code unit as four
// upper-case hex digits (then `unicode` is 1).
struct GatewayText {
    std::string text;
    bool unicode = false;
};
GatewayText gateway_text(std::string_view utf8);

// The recipient with every character that is not a decimal digit removed.
std::string digits_only(std::string_view number);

// The fields in the gateway's order: user, password, api_id, from, to, concat, [unicode], text,
// [msg_type].
FormFields build_gateway_form(const OutgoingRequest& request, const GatewaySettings& settings);

} // namespace dovrel::gateways
