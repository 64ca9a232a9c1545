/*
 * Turns the port configuration into gateway settings and an outgoing request into the gateway's
 * form. gateway_settings decides whether the port diverts to the gateway at all.
 * build_gateway_form combines those settings with one request, normalising the sender and
 * recipient numbers with digits_only and encoding the text with gateway_text. The caller then
 * hands the resulting field list to encode_form.
 */
#include "gateways/http/gateway_form.h"

#include "runtime/tcl_values.h"
#include "runtime/text.h"

namespace dovrel::gateways {

namespace http_gateway_keys = settings::http_gateway;

std::optional<GatewaySettings> gateway_settings(const service::PortConfiguration& config) {
    // A page without a `use` field, or no page at all, leaves the request to the modem.
    const auto use = config.field(http_gateway_keys::kPage, http_gateway_keys::kUse);
    if (!use)
        return std::nullopt;
    const auto enabled = tcl::get_boolean(*use);
    // A value that is not a Tcl boolean, such as "maybe", is treated like false.
    if (!enabled.ok() || !enabled.value())
        return std::nullopt;
    GatewaySettings settings;
    settings.user = config.value(http_gateway_keys::kPage, http_gateway_keys::kUser);
    settings.password = config.value(http_gateway_keys::kPage, http_gateway_keys::kPassword);
    settings.api_id = config.value(http_gateway_keys::kPage, http_gateway_keys::kApiId);
    settings.from = config.value(http_gateway_keys::kPage, http_gateway_keys::kFrom);
    return settings;
}

GatewayText gateway_text(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) {
        // One byte at or above 0x80 is enough to need the UTF-16 form; pure ASCII goes out
        // unchanged.
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return {std::string(utf8), false};
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Example: "ü" (U+00FC) gives "00FC", and U+1F600 gives its two surrogates, "D83DDE00",
    // written high nibble first.
    for (char16_t unit : utf8_to_utf16(utf8)) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(unit >> shift) & 0x0f];
    }
    return {out, true};
}

std::string digits_only(std::string_view number) {
    std::string out;
    for (char c : number) {
        if (c >= '0' && c <= '9')
            out += c;
    }
    return out;
}

FormFields build_gateway_form(const OutgoingRequest& request, const GatewaySettings& settings) {
    std::string from = settings.from;
    // Only one leading "+" is removed: "++99" becomes "+99".
    if (!from.empty() && from.front() == '+')
        from.erase(0, 1);
    const GatewayText text = gateway_text(request.text);
    // The concat value is fixed; only unicode and msg_type are optional, and the request's sca is
    // never sent.
    FormFields form{{"user", settings.user},
                    {"password", settings.password},
                    {"api_id", settings.api_id},
                    {"from", from},
                    {"to", digits_only(request.recipient)},
                    {"concat", "10"}};
    if (text.unicode)
        form.emplace_back("unicode", "1");
    form.emplace_back("text", text.text);
    if (request.alert)
        form.emplace_back("msg_type", "SMS_FLASH");
    return form;
}

} // namespace dovrel::gateways
